#include "pool_ImageBatch.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "qv_Storage.h"

namespace pool {

namespace {

boost::intrusive_ptr<qv::ImageBaseImpl> readImage(const std::string& path) {
  return qv::StorageImpl::instance()->getImage(path.c_str(), false);
}

}  // namespace

ImageBatch::ImageBatch(std::string dataDirectory, const std::vector<std::string>& names, unsigned workers)
    : m_dataDirectory(std::move(dataDirectory)) {
  std::vector<std::string> files = names;
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::vector<Read> reads(files.size());
  // Each worker claims the next unread file; every slot is written by one
  // worker only and read after the joins.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      try {
        reads[i].image = readImage(m_dataDirectory + files[i]);
      } catch (...) {
        reads[i].failure = std::current_exception();
      }
    }
  };
  const size_t helpers = std::min<size_t>(std::max(workers, 1u), files.size());
  std::vector<std::thread> threads;
  // The calling thread is one of the workers; when no further thread can
  // be started, the ones there are read the rest.
  try {
    for (size_t k = 1; k < helpers; ++k) threads.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < files.size(); ++i) m_read.emplace(files[i], std::move(reads[i]));
}

boost::intrusive_ptr<qv::ImageBaseImpl> ImageBatch::take(const std::string& name) {
  const auto found = m_read.find(name);
  if (found == m_read.end()) return readImage(m_dataDirectory + name);
  Read read = std::move(found->second);
  m_read.erase(found);
  if (read.failure) std::rethrow_exception(read.failure);
  return read.image;
}

unsigned ImageBatch::defaultWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

}  // namespace pool
