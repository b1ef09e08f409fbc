// The pool program's text data as a tree: configuration files, saved
// settings and the saved match are YAML, read with the libyaml event parser
// and written with its emitter. Values stay text; callers convert them.
//
// Threads: a tree is a plain value owned by its caller; one reader or writer
// call runs on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qv_Storage.h"

namespace pool {

struct YamlNode {
  enum Type : int { Mapping = 0, Scalar = 1, OrderedMapping = 2, Sequence = 3 };

  int type = Mapping;
  // Children of a mapping or an ordered mapping, sorted by the bytes of the key.
  std::map<std::string, YamlNode> map;
  // Ordered mapping only: its keys in document order, a repeated key twice.
  std::vector<std::string> keys;
  // Sequence items in document order.
  std::vector<YamlNode> list;
  // Scalar text.
  std::string value;

  // The child named `key`; std::out_of_range ("map::at") when it is absent.
  YamlNode& operator[](const char* key);
  const YamlNode& operator[](const char* key) const;
  bool has_key(const std::string& key) const;
  // Makes the child a copy of `node`, inserting it when absent; `keys` is
  // left as it is.
  void set(const char* key, const YamlNode& node);

  static YamlNode makeScalar(const std::string& text);
  // The number as C's "%f" prints it (six decimals).
  static YamlNode makeScalar(float x);

  bool operator==(const YamlNode& other) const;
  bool operator!=(const YamlNode& other) const { return !(*this == other); }
};

// A data provider over bytes it does not own; reads continue where the
// previous one stopped.
class DataSource : public qv::IDataProvider {
 public:
  DataSource(const void* data, uint32_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
  int32_t read(void* buffer, int32_t length) override;
  int64_t size() override { return m_size; }

 private:
  const uint8_t* m_data;
  uint32_t m_size;
  uint32_t m_position = 0;
};

// Reads a whole YAML stream from the provider and answers the last mapping
// found at the top level (an empty mapping when there is none). Malformed
// text stops the read at the first error: one log line with the source name,
// line and column, and an empty mapping as the result. Nesting deeper than
// kYamlMaxDepth counts as malformed (it would otherwise exhaust the stack).
YamlNode loadYamlDocument(qv::IDataProvider& provider, const char* sourceName = "yaml");

// The same over bytes in memory.
YamlNode loadYamlText(const void* data, size_t size, const char* sourceName = "yaml");

inline constexpr int kYamlMaxDepth = 200;

// A scalar's text as a number: the whole text a decimal (or hexadecimal)
// number as strtod reads it, finite and within a float's range. False for
// anything else ("banana", "", "1e300", "nan", "3 apples"), `value` left
// as it was.
bool scalarAsFloat(const std::string& text, float& value);

// Appends the tree's YAML text (starting "---", ending "...") to `out`.
// Mapping keys come out sorted. Answers 1 on success and 0 as soon as an
// emitter call fails.
int saveYamlDocument(std::vector<uint8_t>& out, const YamlNode& root);

}  // namespace pool
