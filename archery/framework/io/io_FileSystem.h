#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "io/io_FileSource.h"
#include "io/io_Path.h"

class io_FileSource;
class io_FileStream;

// The one virtual file system: a stack of mounted sources (the top asked
// first) and a base directory for relative paths. Main thread only.
class io_FileSystem {
 public:
  // Makes the global object (once; later calls keep the first).
  static void create();
  static io_FileSystem* get();
  // Unmounts every source and frees the global object.
  static void destroy();

  // The file system holds a counted reference to the source.
  void mount(io_FileSource* source);
  void unmount();
  void mountNative();
  // Mounts the zip pack at `path` (made absolute) on top; false, with the
  // pack's failure logged, when the archive does not open.
  bool mountZip(const io_Path& path);
  int32_t mountCount() const { return m_mounts.size(); }

  // An absolute path replaces the base directory; any other is joined to
  // it.
  void setBaseDirectory(const io_Path& path);
  const io_Path& getBaseDirectory() const { return m_base; }
  // Joins a path that is not absolute to the base directory ("/x" counts
  // as relative), then normalises it.
  bool makeAbsolute(io_Path& path) const;
  // A counted stream, or null when nothing is mounted or nothing opens.
  void open(io_FileStream** out, const io_Path& path);
  // The same for a path makeAbsolute already resolved: it is handed to the
  // top source as it is (resolving it again would join the base twice).
  void openResolved(io_FileStream** out, io_Path& path);

 private:
  io_FileSystem();
  ~io_FileSystem();

  com_Vector<io_FileSource*> m_mounts;
  io_Path m_base;
  io_Path m_work;
};
