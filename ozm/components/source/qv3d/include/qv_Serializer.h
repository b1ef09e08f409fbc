// The scene-file reader: a fed state machine that turns the bytes of one
// .qv file (or an image or raster-font file, recognised by its first bytes)
// into engine objects. The caller pushes data in chunks of any size, calls
// finish, and takes the roots: the loaded objects no later object referred
// to. One reader serves one file on one thread.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ozm_Vector.h"
#include "qv_MemoryObject.h"
#include "qv_QVBase.h"

namespace qv {

class AnimationTrackImpl;
class CompositingModeImpl;
class ExteriorImpl;
class MatrixImpl;
class SetImpl;

// A window on a byte buffer with a read position, a rewind mark and the
// start of the region being counted (a section's data). Positions are
// offsets, so they stay right when an owned buffer moves as it grows.
// Every read is checked against the limit: the end of the data, or the end
// of the object being read when one is set.
class InputStream {
 public:
  InputStream() = default;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  virtual ~InputStream();

  // Copies bytes after the ones held. An input that is a window on a
  // caller's buffer refuses (type 8); out of memory is type 1.
  void append(const uint8_t* data, int32_t length);
  // Becomes a window on the caller's bytes without copying; the caller
  // keeps them alive and unchanged while the stream is read.
  void setWindow(const uint8_t* data, int32_t length);
  // Makes the stream an owned buffer of `length` bytes to be filled by the
  // caller, reusing the one it owns when that is large enough (a file of
  // many sections allocates once). Null when memory runs out.
  uint8_t* prepare(int32_t length);

  int32_t available() const { return m_limit - m_pos; }
  int32_t position() const { return m_pos; }
  int32_t size() const { return m_end; }
  const uint8_t* at(int32_t offset) const { return m_data + offset; }
  const uint8_t* current() const { return m_data + m_pos; }
  void skip(int32_t count);
  void seek(int32_t offset) { m_pos = offset; }

  void setMark() { m_mark = m_pos; }
  void clearMark() { m_mark = -1; }
  // Back to the mark (if any), which is cleared.
  void rewind();

  void setBase() { m_base = m_pos; }
  int32_t consumed() const { return m_pos - m_base; }

  // Reads of one object are held inside it; the limit is the end of the
  // data again after clearLimit.
  void setLimit(int32_t end) { m_limit = end < m_end ? end : m_end; }
  void clearLimit() { m_limit = m_end; }

  // Little-endian reads; past the limit: type 8.
  uint8_t read();
  uint16_t readUInt16();
  uint32_t readUInt32();
  int32_t readInt32() { return int32_t(readUInt32()); }
  float readFloat32();
  bool readBoolean() { return read() != 0; }
  // A scene-file string: UTF-8 of code points up to U+FFFF, each kept as
  // its low 8 bits, ended by a 0 byte inside the limit. A bad sequence or
  // a missing end is type 8. `out` may be null to only validate.
  void readString(ozm_BasicString<char>* out);

 private:
  void release();

  uint8_t* m_data = nullptr;
  bool m_ownsData = false;
  int32_t m_capacity = 0;
  int32_t m_end = 0;
  int32_t m_limit = 0;
  int32_t m_pos = 0;
  int32_t m_mark = -1;
  int32_t m_base = 0;
};

// One user parameter of an object, its value copied out of the file.
struct UserParameter {
  int32_t id = 0;
  ozm_Vector<uint8_t> value;
};

// Loads an image or raster-font file handed over whole by the reader:
// kind 2 PNG, 3 JPEG, 4 raster font, 5 PKM, 6 KTX; flags are the image
// flags (0x8000 for no mipmaps). Returns the object, or null when the file
// is not a valid one of its kind.
typedef boost::intrusive_ptr<QVBaseImpl> (*FileKindLoader)(int32_t kind, const uint8_t* data, int32_t length,
                                                           uint32_t flags);

class SerializerImpl : public MemoryObject {
 public:
  enum Result : int32_t { DONE = 1, NEED_MORE = -1, EXTERNAL_REFERENCE = -2 };
  enum FileKind : uint32_t {
    KIND_UNKNOWN = 0,
    KIND_SCENE = 1,
    KIND_PNG = 2,
    KIND_JPEG = 3,
    KIND_FONT = 4,
    KIND_PKM = 5,
    KIND_KTX = 6
  };

  SerializerImpl();
  ~SerializerImpl() override;

  // Replaces the loaders of image and font files (null: the engine's own
  // PNG, JPEG, PKM and KTX loaders; a raster font is then refused at
  // finish, type 8).
  static void setFileKindLoader(FileKindLoader loader);

  int32_t start(int32_t chunkSize, const QVBaseArray* callerObjects, const char* fileName);
  // Appends a copy of the bytes and reads as far as they allow.
  int32_t receive(const uint8_t* data, int32_t length);
  // Reads straight from the caller's buffer, which must stay alive and
  // unchanged until finish has returned.
  int32_t receiveFull(const uint8_t* data, int32_t length);
  void setLoadImageMode(bool noMipmaps);
  // Completes image and font files, refuses an incomplete file (type 8)
  // and reduces the loaded objects to the roots; returns their number.
  int32_t finish();

  int32_t getNumRoots() const { return m_loaded.size(); }
  boost::intrusive_ptr<QVBaseImpl> getRoot(int32_t index) const;
  uint32_t getFileKind() const { return m_fileKind; }
  int32_t getFileVersion() const { return m_fileVersion; }

  // The pending reference to another file (after receive returned
  // EXTERNAL_REFERENCE): its kind (0 a scene, 1 an image, 2 objects by
  // user id), its file name (empty text when none) and image flags.
  uint32_t getXrefKind() const { return m_xrefKind; }
  const char* getXrefURL();
  // Copies up to `length` bytes of the name (none without a buffer) and
  // returns the name's length.
  int32_t getXrefName(char* buffer, int32_t length) const;
  uint32_t getXrefImageFlags() const { return m_xrefImageFlags; }
  // Takes the pending reference's objects over from a reader that loaded
  // and finished the named file; they get the next object numbers. A
  // scene or image file without roots is refused (type 2).
  void resolveXrefs(SerializerImpl& loaded);
  // Appends, for each pending user id in order, the first object of the
  // roots (searched in order) that holds it; ids found nowhere add
  // nothing. Their user parameters in `store` come along.
  void resolveXrefObjects(const ozm_Vector<boost::intrusive_ptr<QVBaseImpl>>& roots, const SerializerImpl* store);
  // Always false: references are checked for cycles by the resource
  // loader, which knows the chain of files being loaded.
  bool fileInHistory(const char* name) const;

  // The object with the given object number, marked as referenced: 0 is
  // none; 1, and numbers not given yet, are type 2.
  boost::intrusive_ptr<QVBaseImpl> getLoaded(uint32_t index);
  void addLoaded(const boost::intrusive_ptr<QVBaseImpl>& object);

  // 16 floats, row after row, into a new matrix.
  boost::intrusive_ptr<MatrixImpl> readTransform(InputStream* is, int32_t version);

  // The user parameter store: one entry per object whose record carried
  // parameters, in the order the objects were applied.
  void addUserParameters(const boost::intrusive_ptr<QVBaseImpl>& object, const ozm_Vector<UserParameter>& params);
  // Without a table: the number of 32-bit words needed (0 when empty).
  // With one: fills it (entry count; per entry the object handle, the
  // parameter count, and per parameter its id and length) and returns the
  // words written.
  int32_t getUserParametersInfo(uint32_t* table) const;
  // Copies the value of a parameter (numbers as in the table); false when
  // the numbers name none.
  bool getUserParametersValue(int32_t entry, int32_t parameter, uint8_t* buffer) const;

 private:
  enum State : uint32_t {
    IDENTIFY = 0,
    HEADER_SECTION = 1,
    SECTION_HEAD = 2,
    OBJECTS = 3,
    SECTION_END = 4,
    IMAGE_DATA = 5,
    FONT_DATA = 6,
    FINISHED = 7,
  };

  struct UserParameterEntry {
    boost::intrusive_ptr<QVBaseImpl> object;
    ozm_Vector<UserParameter> params;
  };

  int32_t proceedLoop();
  int32_t proceedMode();
  int32_t identify();
  int32_t readHeaderSection();
  int32_t readSectionHead();
  int32_t readObject();
  int32_t readSectionEnd();
  void inflateSection(uint32_t storedLength);
  boost::intrusive_ptr<QVBaseImpl> readObjectBody(uint8_t type, InputStream* is, int32_t version);

  boost::intrusive_ptr<QVBaseImpl> readVertexArray(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readVertexBuffer(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readIndexBuffer(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readTriangleStripArray(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readAppearance(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readCompositingMode(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readPolygonMode(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readMaterial(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readFog(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readPointSpriteMode(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readGroup(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readWorld(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readCamera(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readLight(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readBackground(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readMesh(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readMorphingMesh(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readSkinnedMesh(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readSprite3D(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readTexture2D(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readTextureCombiner(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readImage2D(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readKeyframeSequence(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readAnimationTrack(InputStream* is, int32_t version);
  boost::intrusive_ptr<QVBaseImpl> readAnimationController(InputStream* is, int32_t version);
  int32_t readGroupData(SetImpl* group, InputStream* is, int32_t version);
  int32_t readExternalReference(uint8_t type, InputStream* is);
  // The user parameters kept for an object, or null.
  const ozm_Vector<UserParameter>* userParametersOf(const QVBaseImpl* object) const;

  int32_t m_fileVersion = 0;
  InputStream m_input;
  uint32_t m_state = IDENTIFY;
  uint32_t m_fileKind = KIND_UNKNOWN;
  int64_t m_remaining = 0;
  bool m_imageMode = false;
  uint32_t m_imageFlags = 0;
  bool m_hasExternalReferences = false;
  bool m_externalReferenceSeen = false;
  int32_t m_sectionsDone = 0;
  uint32_t m_sectionUncompressed = 0;
  uint32_t m_sectionTotal = 0;
  // The input for a plain section, the inflate stream for a zlib one.
  InputStream* m_objectStream = nullptr;
  uint32_t m_checksum = 0;
  InputStream m_inflated;
  ozm_Vector<boost::intrusive_ptr<QVBaseImpl>> m_loaded;
  ozm_Vector<uint8_t> m_referenced;
  ozm_Vector<UserParameterEntry> m_userParameters;
  // Held for the references between files that the resource loader
  // resolves; this reader keeps them for its life.
  ozm_Vector<boost::intrusive_ptr<QVBaseImpl>> m_callerObjects;
  ozm_Vector<char> m_fileName;
  // The pending reference to another file; the name and ids stay until the
  // next reference replaces them.
  uint32_t m_xrefKind = 0;
  ozm_Vector<char> m_xrefName;
  uint32_t m_xrefImageFlags = 0;
  ozm_Vector<uint32_t> m_xrefUserIds;
  ozm_Vector<ozm_BasicString<char>> m_fileHistory;
  // Scratch buffers of the vertex-array reader; they only grow, so a file
  // of many arrays allocates each once.
  m3g_MemBuffer<int8_t> m_scratchBytes;
  m3g_MemBuffer<int16_t> m_scratchShorts;
  m3g_MemBuffer<float> m_scratchFloats;
};

}  // namespace qv
