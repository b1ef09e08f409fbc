// Key/value configuration: one file per SimpleConfig, and the platform's
// stack of them. A key's value is found by the key's position in the file
// and read from the typed list the caller asks for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "simple_config.pb.h"

class SimpleConfig {
 public:
  // Loads the file through loadConfig (binary or text form). A missing or
  // unreadable file gives a configuration without keys.
  explicit SimpleConfig(const std::string& path);
  SimpleConfig(const SimpleConfig&) = delete;
  SimpleConfig& operator=(const SimpleConfig&) = delete;

  // Whether the key is named in the file, whatever its type: the three make
  // the same test.
  bool hasInt(const std::string& key) const { return position(key) >= 0; }
  bool hasFloat(const std::string& key) const { return position(key) >= 0; }
  bool hasStr(const std::string& key) const { return position(key) >= 0; }

  // The value, or 0 / 0.0 / "" / (0, 0, 0) when the key is absent or its
  // value cannot be read (no value record at its position, an index outside
  // the typed list, a list of fewer than 3 floats); such a value is logged
  // once per key.
  int32_t getInt(const std::string& key) const;
  float getFloat(const std::string& key) const;
  const std::string& getStr(const std::string& key) const;
  std::array<float, 3> getVec3(const std::string& key) const;

  // The same reads that tell an unreadable value from a present one: false
  // (and `out` untouched) when the key is absent or its value unreadable.
  bool findInt(const std::string& key, int32_t& out) const;
  bool findFloat(const std::string& key, float& out) const;
  bool findStr(const std::string& key, const std::string*& out) const;
  bool findVec3(const std::string& key, std::array<float, 3>& out) const;

  const std::string& path() const { return m_path; }
  const simple_config::Config& config() const { return m_config; }

 private:
  // Position of the first entry of `name` equal to the key, or -1.
  int32_t position(const std::string& key) const;
  // The value record's index for the key into a list of `listSize`
  // entries, or -1 when the key is absent or the value unreadable.
  int32_t valueIndex(const std::string& key, int32_t listSize, const char* listName) const;
  void reportOnce(const std::string& key, const char* what) const;

  std::string m_path;
  simple_config::Config m_config;
  // Keys whose unreadable values were logged. Reads may come from several
  // threads, so the set has its own lock.
  mutable std::mutex m_reportedMutex;
  mutable std::set<std::string> m_reported;
};

// The platform's layers: the file named by "platform", its "parent" files
// in turn, then the base file "config/simple_config", most specific first.
// Fixed after construction; read-only, so any thread may read it.
class PlatformConfig {
 public:
  // Most layers a configuration has, the base included: a "parent" chain
  // stops at this length, and also where it names a file a second time.
  static constexpr size_t kMaxLayers = 16;

  PlatformConfig();
  PlatformConfig(const PlatformConfig&) = delete;
  PlatformConfig& operator=(const PlatformConfig&) = delete;

  // Whether any layer names the key, whatever its type.
  bool hasInt(const std::string& key) const;
  bool hasFloat(const std::string& key) const;
  // The first layer that has the key decides (a platform overrides its
  // parents and the base); the default when none has it.
  int32_t getInt(const std::string& key, int32_t defaultValue = 0) const;
  bool getBool(const std::string& key, bool defaultValue) const;
  // The last layer that has the key decides (the base overrides the
  // platform files); 0 when none has it.
  float getFloat(const std::string& key) const;
  // As getFloat: the last layer that has the key, (0, 0, 0) when none.
  std::array<float, 3> getVec3(const std::string& key) const;

  size_t layerCount() const { return m_layers.size(); }
  const SimpleConfig& layer(size_t index) const { return *m_layers.at(index); }

 private:
  std::vector<std::unique_ptr<SimpleConfig>> m_layers;
};

// The process-wide configuration. The soccer frame creates and installs it;
// it is never replaced or freed while the program runs.
struct ApplicationConfig {
  static PlatformConfig* instance_;
};
