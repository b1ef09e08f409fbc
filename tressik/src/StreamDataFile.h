// Plain-text data files of the soccer game, read whole through the engine's
// resource loader and walked one line at a time.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qv_Storage.h"

// Every byte of the file at `path` (relative to the working directory),
// read through the engine's resource loader. A file the loader cannot open
// raises the loader's input/output exception.
std::string readDataFile(const char* path);

// A whole file held in memory and offered as an input stream. The members
// are declared in the order the destructor must not release them: the
// stream goes first, then the bytes, then the provider.
class StreamDataFile {
 public:
  explicit StreamDataFile(const char* path);
  StreamDataFile(const StreamDataFile&) = delete;
  StreamDataFile& operator=(const StreamDataFile&) = delete;

  boost::intrusive_ptr<qv::IDataProvider> provider;
  // The file's bytes, exactly as many as the provider delivered.
  std::vector<uint8_t> data;
  // Open for input and output over a copy of `data`.
  std::unique_ptr<std::stringstream> stream;
};

// Walks a stream line by line. A line feed ends a line; one carriage return
// right before it (or at the very end of the file) is dropped, so files
// written with either line ending read alike. Iterators compare equal when
// both stand on a line or both have run off the end.
class LinesIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::string*;
  using reference = const std::string&;

  // The end iterator.
  LinesIterator() = default;
  // Stands on the first line of the stream (or equals the end iterator
  // when the stream holds none). The stream is not owned.
  explicit LinesIterator(std::istream& stream);

  LinesIterator& operator++();
  const std::string& operator*() const { return m_line; }
  const std::string* operator->() const { return &m_line; }
  bool operator==(const LinesIterator& other) const { return m_valid == other.m_valid; }
  bool operator!=(const LinesIterator& other) const { return m_valid != other.m_valid; }

 private:
  std::istream* m_stream = nullptr;
  std::string m_line;
  bool m_valid = false;
};
