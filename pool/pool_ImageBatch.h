// Pictures of the data directory read ahead on worker threads and handed
// out by name on the loading thread. Reading a PNG (decoding it and making
// its mip levels) touches nothing but the engine heap, which is locked, and
// the new image, so the reads of different files may run at once; the
// images only reach GL when the renderer first draws them, on its own
// thread. Whoever takes the pictures in a fixed order gets the same images
// and the same first failure as a serial load in that order.
#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "qv_ImageBase.h"

namespace pool {

class ImageBatch {
 public:
  // Reads every file of `names` (under `dataDirectory`, empty or ending in
  // '/') through the engine storage on up to `workers` threads (at least
  // one, the caller's) and returns when all are read. A name given twice is
  // read once. Without names nothing is read ahead.
  explicit ImageBatch(std::string dataDirectory, const std::vector<std::string>& names = {}, unsigned workers = 1);

  // The picture read for `name`, once: a second take, or a name that was
  // not in the batch, reads the file now. A read that failed raises its
  // failure here, on the caller's thread.
  boost::intrusive_ptr<qv::ImageBaseImpl> take(const std::string& name);

  // Pictures read and not taken yet.
  size_t pending() const { return m_read.size(); }

  // The workers a batch uses on this machine: its cores, at most four (the
  // files are small; more threads only queue on the heap lock).
  static unsigned defaultWorkers();

 private:
  struct Read {
    boost::intrusive_ptr<qv::ImageBaseImpl> image;
    std::exception_ptr failure;
  };

  std::string m_dataDirectory;
  std::map<std::string, Read> m_read;
};

}  // namespace pool
