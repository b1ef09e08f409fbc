#pragma once

#include "common/com_Referenced.h"

class io_FileStream;
class io_FileSystem;
class io_Path;

// One mounted source of files. A source that cannot open a path hands it to
// the source that was on top when it was mounted, so the whole stack is
// tried from the newest mount to the oldest.
class io_FileSource : public com_Referenced {
 public:
  ~io_FileSource() override;

  // Delivers a counted stream, or null when neither this source nor its
  // parents can open the (absolute, normalised) path.
  virtual void open(io_FileStream** out, io_Path& path) = 0;
  virtual bool exists(io_Path& path) = 0;
  virtual void setParent(io_FileSystem* owner, io_FileSource* parent);
  virtual void clearParent();

 protected:
  io_FileSystem* owner() const { return m_owner; }
  io_FileSource* parent() const { return m_parent; }

 private:
  // Not counted: the file system owns its sources.
  io_FileSystem* m_owner = nullptr;
  io_FileSource* m_parent = nullptr;
};
