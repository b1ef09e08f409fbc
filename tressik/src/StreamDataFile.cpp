#include "StreamDataFile.h"

#include <istream>
#include <limits>

namespace {

// Pieces for a provider that cannot tell its size, or whose one read came
// up short: the bytes are taken as they arrive until the provider has none.
constexpr int32_t kDataFilePiece = 64 * 1024;

std::vector<uint8_t> readProvider(qv::IDataProvider& provider) {
  std::vector<uint8_t> bytes;
  const int64_t size = provider.size();
  if (size > 0 && size <= std::numeric_limits<int32_t>::max()) {
    bytes.resize(size_t(size));
    const int32_t got = provider.read(bytes.data(), int32_t(size));
    // A short read keeps only what arrived: the rest of the vector would
    // otherwise pass zero bytes off as the file's content.
    bytes.resize(got > 0 ? size_t(got) : 0);
    if (got == int32_t(size)) return bytes;
  }
  for (;;) {
    const size_t have = bytes.size();
    bytes.resize(have + kDataFilePiece);
    const int32_t got = provider.read(bytes.data() + have, kDataFilePiece);
    bytes.resize(have + (got > 0 ? size_t(got) : 0));
    if (got <= 0) return bytes;
  }
}

}  // namespace

std::string readDataFile(const char* path) {
  boost::intrusive_ptr<qv::IDataProvider> source = qv::StorageImpl::instance()->openDataSource(path);
  std::vector<uint8_t> bytes = readProvider(*source);
  return std::string(bytes.begin(), bytes.end());
}

StreamDataFile::StreamDataFile(const char* path) : provider(qv::StorageImpl::instance()->openDataSource(path)) {
  data = readProvider(*provider);
  stream = std::make_unique<std::stringstream>(std::string(data.begin(), data.end()),
                                               std::ios::in | std::ios::out | std::ios::binary);
}

LinesIterator::LinesIterator(std::istream& stream) : m_stream(&stream), m_valid(true) { ++*this; }

LinesIterator& LinesIterator::operator++() {
  if (m_stream == nullptr) {
    m_valid = false;
    return *this;
  }
  std::getline(*m_stream, m_line, m_stream->widen('\n'));
  if (m_stream->fail() || m_stream->bad()) {
    m_valid = false;
    return *this;
  }
  m_valid = true;
  if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
  return *this;
}
