/*
 * Keeps a stack of mounted file sources and opens paths through it. open makes the path absolute
 * against the base directory, in the reused buffer m_work, and asks the top source, which can pass
 * the request on to the parent it was given at mounting. get returns null until create has run,
 * and destroy unmounts every source before the object's block is freed.
 */
#include "io/io_FileSystem.h"

#include <new>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "io/io_FileSource.h"
#include "io/io_FileStream.h"
#include "io/io_NativeFS.h"
#include "io/io_ZipFS.h"

namespace {
io_FileSystem* theFileSystem = nullptr;
constexpr int32_t WorkCapacity = 128;
}  // namespace

io_FileSystem::io_FileSystem() { m_work.reserve(WorkCapacity); }

io_FileSystem::~io_FileSystem() {
  while (m_mounts.size() > 0) unmount();
}

void io_FileSystem::create() {
  if (theFileSystem != nullptr) return;
  void* block = com_Heap::alloc(sizeof(io_FileSystem), "", 0);
  if (block != nullptr) theFileSystem = new (block) io_FileSystem();
}

io_FileSystem* io_FileSystem::get() { return theFileSystem; }

void io_FileSystem::destroy() {
  if (theFileSystem == nullptr) return;
  theFileSystem->~io_FileSystem();
  com_Heap::free(theFileSystem, "", 0);
  theFileSystem = nullptr;
}

void io_FileSystem::mount(io_FileSource* source) {
  if (source == nullptr) return;
  // Linked before the append, while the last entry is still the previous top; afterwards the
  // source would become its own parent.
  source->setParent(this, m_mounts.size() > 0 ? m_mounts[m_mounts.size() - 1] : nullptr);
  if (!m_mounts.append(source)) source->clearParent();
}

void io_FileSystem::unmount() {
  const int32_t n = m_mounts.size();
  if (n == 0) return;
  m_mounts[n - 1]->clearParent();
  m_mounts.resize(n - 1);
}

void io_FileSystem::mountNative() {
  com_Ref<io_NativeFS> native(new io_NativeFS());
  mount(native.get());
}

bool io_FileSystem::mountZip(const io_Path& path) {
  io_Path absolute;
  if (!absolute.assign(path)) return false;
  const char16_t* text = absolute.terminated();
  com_LogStream::get(com_LogStream::Information)
      .write("Mounting zip pack: [")
      .write(text != nullptr ? text : u"")
      .write("]...\n");
  if (!makeAbsolute(absolute)) return false;
  com_Ref<io_ZipFS> pack(new io_ZipFS());
  // The pack is opened before it is mounted, so one that fails never joins the stack and is
  // destroyed by its com_Ref on return.
  if (!pack || !pack->openPack(this, absolute)) return false;
  mount(pack.get());
  return true;
}

void io_FileSystem::setBaseDirectory(const io_Path& path) {
  if (path.isAbsolute())
    m_base.assign(path);
  else
    m_base.join(path);
  m_base.normalize();
  m_base.stripTrailingSeparators();
}

bool io_FileSystem::makeAbsolute(io_Path& path) const {
  if (!path.isAbsolute()) {
    io_Path joined;
    if (!joined.assign(m_base) || !joined.join(path) || !path.assign(joined)) return false;
  }
  path.normalize();
  path.stripTrailingSeparators();
  return true;
}

void io_FileSystem::open(io_FileStream** out, const io_Path& path) {
  com_clear(out);
  const int32_t n = m_mounts.size();
  if (n == 0 || !m_work.assign(path) || !makeAbsolute(m_work)) return;
  m_mounts[n - 1]->open(out, m_work);
}

// Leaves m_work alone, so a source can call this while an outer open is still using that buffer;
// the path must already be absolute and normalised.
void io_FileSystem::openResolved(io_FileStream** out, io_Path& path) {
  com_clear(out);
  const int32_t n = m_mounts.size();
  if (n > 0) m_mounts[n - 1]->open(out, path);
}
