/*
 * Links a source to its parent with a counted reference that clearParent or the destructor gives
 * back.
 */
#include "io/io_FileSource.h"

#include "common/com_Cast.h"

io_FileSource::~io_FileSource() { com_clear(&m_parent); }

void io_FileSource::setParent(io_FileSystem* owner, io_FileSource* parent) {
  m_owner = owner;
  com_store(&m_parent, parent);
}

void io_FileSource::clearParent() {
  com_clear(&m_parent);
  m_owner = nullptr;
}
