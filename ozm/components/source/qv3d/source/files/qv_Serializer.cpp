// The reader's state machine: identifying the file, the header section,
// section heads and ends with their checksums, the objects of a section,
// finishing and the roots.
#include "qv_Serializer.h"

#include <zlib.h>

#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "qv_ImageLoader.h"
#include "qv_Matrix.h"
#include "qv_RasterFont.h"
#include "qv_SceneFormat.h"

namespace qv {

namespace {

namespace fmt = sceneformat;

// One loader is shared by all serializers. While it is null, finish uses loadImageFile instead.
FileKindLoader g_fileKindLoader = nullptr;

const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t kFontSignature[4] = {0x52, 0x46, 0x58, 0x01};
const uint8_t kKtxSignature[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// Takes no length, and the KTX comparison reads 12 bytes, so the caller must have the whole
// identifier in hand. identify makes sure of that by waiting for kIdentifierSize bytes. The first
// match wins, and unmatched bytes give KIND_UNKNOWN, which identify refuses.
uint32_t fileKindOf(const uint8_t* b) {
  if (b[0] == 0xAB && b[1] == 0x4A && b[2] == 0x53 && b[6] == 0x34) return SerializerImpl::KIND_SCENE;
  if (std::memcmp(b, "QV3D", 4) == 0) return SerializerImpl::KIND_SCENE;
  if (std::memcmp(b, kPngSignature, sizeof kPngSignature) == 0) return SerializerImpl::KIND_PNG;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return SerializerImpl::KIND_JPEG;
  if (std::memcmp(b, kFontSignature, sizeof kFontSignature) == 0) return SerializerImpl::KIND_FONT;
  if (std::memcmp(b, "PKM 10", 6) == 0) return SerializerImpl::KIND_PKM;
  if (std::memcmp(b, kKtxSignature, sizeof kKtxSignature) == 0) return SerializerImpl::KIND_KTX;
  return SerializerImpl::KIND_UNKNOWN;
}

// The engine's own loaders of whole files: images and raster fonts.
boost::intrusive_ptr<QVBaseImpl> loadImageFile(int32_t kind, const uint8_t* data, int32_t length, uint32_t flags) {
  switch (kind) {
    case SerializerImpl::KIND_PNG: return loadPNG(length, data, flags);
    case SerializerImpl::KIND_JPEG: return loadJPEG(length, data, flags);
    case SerializerImpl::KIND_PKM: return loadPKM(length, data, flags);
    case SerializerImpl::KIND_KTX: return loadKtx(length, data, flags);
    // The font loader takes the data first and has no flags argument, so the mipmap choice from
    // setLoadImageMode has no effect on a font.
    case SerializerImpl::KIND_FONT: return loadRasterFont(data, uint32_t(length));
    // A null result is turned into an I/O exception by finish.
    default: return nullptr;
  }
}

// The inner call with Z_NULL yields the Adler-32 start value, 1. The outer call runs on from it
// over the data, so a length of 0 gives 1.
uint32_t adlerOf(const uint8_t* data, uint32_t length) {
  return uint32_t(adler32(adler32(0L, Z_NULL, 0), data, uInt(length)));
}

}  // namespace

// The loader is looked up when finish runs, not when a file is started. Setting null brings back
// the built-in loaders.
void SerializerImpl::setFileKindLoader(FileKindLoader loader) { g_fileKindLoader = loader; }

SerializerImpl::SerializerImpl() = default;

SerializerImpl::~SerializerImpl() = default;

// The first argument is ignored. A null file name is treated as an empty one, so the copies below
// have a string to work on.
int32_t SerializerImpl::start(int32_t, const QVBaseArray* callerObjects, const char* fileName) {
  const char* name = fileName != nullptr ? fileName : "";
  int32_t length = int32_t(std::strlen(name));
  // The copy is length + 1 characters so that the terminating zero goes along with the name. The
  // history entry below takes the name without it.
  QV_REQUIRE(m_fileName.replace(0, m_fileName.size(), name, length + 1), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!ptr"));
  // The history gains one entry per call, whereas the caller's objects are replaced by the new
  // list.
  QV_REQUIRE(m_fileHistory.append(ozm_BasicString<char>(name, length)), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!ptr"));
  m_callerObjects.clear();
  if (callerObjects != nullptr) {
    for (int32_t i = 0; i < callerObjects->length(); ++i)
      QV_REQUIRE(m_callerObjects.append((*callerObjects)[i]), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  }
  m_fileVersion = 0;
  // Data received from now on is first identified. No bytes are looked at here, hence NEED_MORE.
  m_state = IDENTIFY;
  return NEED_MORE;
}

int32_t SerializerImpl::receive(const uint8_t* data, int32_t length) {
  // No bytes continue the reader after a reference to another file, also
  // when it reads from a caller's buffer.
  if (length > 0) m_input.append(data, length);
  return proceedLoop();
}

// Sets the given buffer as the input in one step, where receive adds to what came before. Both
// then drive the same state machine.
int32_t SerializerImpl::receiveFull(const uint8_t* data, int32_t length) {
  m_input.setWindow(data, length);
  return proceedLoop();
}

// Call this before the first bytes arrive: identify checks the mode once, to refuse a scene file
// where an image is wanted. The flags are kept until finish hands them to the loader.
void SerializerImpl::setLoadImageMode(bool noMipmaps) {
  m_imageMode = true;
  m_imageFlags = noMipmaps ? 0x8000u : 0u;
}

// A step returns 0 when it has changed the state or used up an object, so the loop moves forward
// on each pass. A nonzero result stops it: more bytes are needed, the file is done, or an external
// reference has to be dealt with by the caller.
int32_t SerializerImpl::proceedLoop() {
  for (;;) {
    int32_t result = proceedMode();
    if (result != 0) return result;
  }
}

int32_t SerializerImpl::proceedMode() {
  switch (m_state) {
    case IDENTIFY: return identify();
    case HEADER_SECTION: return readHeaderSection();
    case SECTION_HEAD: return readSectionHead();
    case OBJECTS: return readObject();
    case SECTION_END: return readSectionEnd();
    // Images and fonts are not parsed step by step. Bytes are gathered until the caller declares
    // the end of the file by calling finish, which loads them in one go.
    case IMAGE_DATA:
    case FONT_DATA: return NEED_MORE;
    // Covers FINISHED, so driving the reader again after the end reports DONE once more without
    // parsing.
    default: return DONE;
  }
}

int32_t SerializerImpl::identify() {
  // Waits for the whole identifier, so that a file fed in small chunks
  // reads the same as one given whole; a file that ends before it is
  // refused by finish as incomplete.
  if (m_input.available() < fmt::kIdentifierSize) return NEED_MORE;
  m_fileKind = fileKindOf(m_input.current());
  if (m_fileKind == KIND_SCENE) {
    QV_REQUIRE(!m_imageMode, KW_OZM_EXCEPTION_IO, atPlace());
    // The identifier is skipped for scenes alone. Image and font loaders need the file from its
    // first byte, which finish gives them with m_input.at(0).
    m_input.skip(fmt::kIdentifierSize);
    m_state = HEADER_SECTION;
  } else if (m_fileKind == KIND_FONT) {
    m_state = FONT_DATA;
  } else {
    QV_REQUIRE(m_fileKind != KIND_UNKNOWN, KW_OZM_EXCEPTION_IO, atPlace());
    m_state = IMAGE_DATA;
  }
  // Image and font files have no header to set these flags, so clearing them here lets them pass
  // the external reference check in finish.
  m_hasExternalReferences = false;
  m_externalReferenceSeen = false;
  return 0;
}

// Parses the section that fixes the file version and the total size. Nothing is kept from a
// partial section: when bytes are short the stream goes back to the mark, and the next call starts
// again at the compression byte.
int32_t SerializerImpl::readHeaderSection() {
  InputStream& in = m_input;
  in.setBase();
  in.setMark();
  const int32_t sectionStart = in.position();
  m_sectionsDone = 0;
  if (in.available() < fmt::kSectionHeadSize) {
    in.rewind();
    return NEED_MORE;
  }
  // The header section must be stored uncompressed, unlike the later ones, which may use zlib.
  QV_REQUIRE(in.read() == fmt::kCompressionNone, KW_OZM_EXCEPTION_IO, atPlace());
  uint32_t total = in.readUInt32();
  uint32_t uncompressed = in.readUInt32();
  // This must come before the subtractions below. They are unsigned, and a smaller total would
  // wrap round to a huge size.
  QV_REQUIRE(total >= uint32_t(fmt::kSectionMinSize), KW_OZM_EXCEPTION_IO, atPlace());
  // The head takes 1 + 4 + 4 bytes and the checksum 4, so a header section with a 30-byte body has
  // a total of 43 and an uncompressed size of 30.
  QV_REQUIRE(uncompressed == total - fmt::kSectionMinSize, KW_OZM_EXCEPTION_IO, atPlace());
  // The head has already been read, so it is taken off the total before comparing with what is
  // left. Passing this also bounds total by the bytes present, which lets the casts to int32_t
  // below hold.
  if (uint64_t(in.available()) < uint64_t(total) - fmt::kSectionHeadSize) {
    in.rewind();
    return NEED_MORE;
  }
  // The sum covers the head and the body but not the checksum field itself. It is compared once
  // the body has been read.
  m_checksum = adlerOf(in.at(sectionStart), total - fmt::kSectionChecksumSize);
  // Keeps the reads of the body from running into the checksum.
  in.setLimit(sectionStart + int32_t(total) - fmt::kSectionChecksumSize);

  QV_REQUIRE(in.read() == fmt::kHeader, KW_OZM_EXCEPTION_IO, atPlace());
  uint32_t length = in.readUInt32();
  const int32_t bodyStart = in.position();
  uint8_t major = in.read();
  uint8_t minor = in.read();
  // Version 1 is accepted with minor 0 and version 3 with any minor. 2.0 gets its own message, and
  // others such as 1.1 or 2.1 end in the general failure.
  if (major == 1 && minor == 0) {
    m_fileVersion = 1;
  } else if (major == 3) {
    m_fileVersion = 3;
  } else {
    QV_REQUIRE(!(major == 2 && minor == 0), KW_OZM_EXCEPTION_IO,
               withMessage("M3G 2.0 file format is not yet supported"));
    fail(KW_OZM_EXCEPTION_IO, atPlace(), __FILE__, __LINE__);
  }
  m_hasExternalReferences = in.readBoolean();
  uint32_t totalFileSize = in.readUInt32();
  (void)in.readUInt32();  // approximate content size: not used
  // The string is read and dropped. It must still be stepped over, or the body length check below
  // would fail.
  in.readString(nullptr);
  QV_REQUIRE(uint32_t(in.position() - bodyStart) == length, KW_OZM_EXCEPTION_IO, atPlace());
  // The checksum lies just past the limit, so the limit has to go before it can be read.
  in.clearLimit();
  QV_REQUIRE(in.readUInt32() == m_checksum, KW_OZM_EXCEPTION_IO, atPlace());

  // Counts the file bytes still to come after the identifier and this section. It is signed and 64
  // bits wide: a stated size that is too small gives a negative count, which taking off further
  // sections cannot bring to 0, so finish refuses the file.
  m_remaining = int64_t(totalFileSize) - fmt::kIdentifierSize - int64_t(total);
  m_sectionsDone = 1;
  in.clearMark();
  m_state = SECTION_HEAD;
  return 0;
}

int32_t SerializerImpl::readSectionHead() {
  InputStream& in = m_input;
  in.setMark();
  const int32_t sectionStart = in.position();
  // Tested before waiting for bytes, so a file made of a header alone ends here and does not ask
  // for more.
  if (m_remaining == 0) {
    QV_REQUIRE(!m_hasExternalReferences || m_externalReferenceSeen, KW_OZM_EXCEPTION_IO, atPlace());
    m_state = FINISHED;
    return DONE;
  }
  if (in.available() < fmt::kSectionMinSize) {
    in.rewind();
    return NEED_MORE;
  }
  // A file that declares external references must bring one in the first section after the header.
  // That section ends with m_sectionsDone at 2, so a further section with none seen by then is
  // refused.
  QV_REQUIRE(!(m_sectionsDone >= 2 && m_hasExternalReferences && !m_externalReferenceSeen), KW_OZM_EXCEPTION_IO,
             atPlace());
  uint8_t compression = in.read();
  QV_REQUIRE(compression <= fmt::kCompressionZlib, KW_OZM_EXCEPTION_IO, atPlace());
  uint32_t total = in.readUInt32();
  uint32_t uncompressed = in.readUInt32();
  QV_REQUIRE(total >= uint32_t(fmt::kSectionMinSize), KW_OZM_EXCEPTION_IO, atPlace());
  if (uint64_t(in.available()) < uint64_t(total) - fmt::kSectionHeadSize) {
    in.rewind();
    return NEED_MORE;
  }
  // Taken over the stored bytes, in compressed form for a zlib section, and before inflating moves
  // on through the input. readSectionEnd compares it.
  m_checksum = adlerOf(in.at(sectionStart), total - fmt::kSectionChecksumSize);
  m_sectionTotal = total;
  m_sectionUncompressed = uncompressed;
  const uint32_t stored = total - fmt::kSectionMinSize;
  // Objects come either from the inflated copy or straight from the input. readObject goes through
  // m_objectStream and need not know which.
  if (compression == fmt::kCompressionZlib) {
    inflateSection(stored);
    m_objectStream = &m_inflated;
  } else {
    QV_REQUIRE(uncompressed == stored, KW_OZM_EXCEPTION_IO, atPlace());
    m_objectStream = &m_input;
  }
  // readObject measures its progress with consumed(), so for an uncompressed section the count has
  // to start at the first byte of the body.
  in.setBase();
  in.clearMark();
  // A limit is needed when the objects lie in the input itself, to keep their reads off the
  // checksum. Objects of a zlib section are read from m_inflated instead.
  if (m_objectStream == &m_input) in.setLimit(in.position() + int32_t(stored));
  m_state = OBJECTS;
  return 0;
}

// Reads one object for each call and is called again by proceedLoop until the section is used up.
// An empty section goes straight to SECTION_END.
int32_t SerializerImpl::readObject() {
  InputStream& objects = *m_objectStream;
  int32_t consumed = objects.consumed();
  if (uint32_t(consumed) == m_sectionUncompressed) {
    m_state = SECTION_END;
    return 0;
  }
  QV_REQUIRE(uint32_t(consumed) < m_sectionUncompressed, KW_OZM_EXCEPTION_IO, atPlace());
  // The end of the section is noted before the limit is narrowed to one body, so that it can be
  // put back afterwards.
  const int32_t sectionLimit = objects.position() + objects.available();

  uint8_t type = objects.read();
  // Version 3 files give each object its own 16-bit version, which makes the object head 1 + 2 + 4
  // = 7 bytes. Version 1 files have a 5-byte head, and their objects take the file's version.
  int32_t version = m_fileVersion == 3 ? int32_t(objects.readUInt16()) : m_fileVersion;
  uint32_t length = objects.readUInt32();
  // The section is whole in memory: a body longer than what is left of it
  // can never complete.
  QV_REQUIRE(length <= uint32_t(objects.available()), KW_OZM_EXCEPTION_IO, atPlace());
  const int32_t bodyStart = objects.position();
  const int32_t bodyEnd = bodyStart + int32_t(length);
  QV_REQUIRE(type != fmt::kHeader, KW_OZM_EXCEPTION_IO, atPlace());

  objects.setLimit(bodyEnd);
  // These types name another file and do not describe an object here. The result is passed up, so
  // a nonzero one stops proceedLoop between two objects, with the stream already at the next one.
  if (type >= fmt::kExternalObjectReference) {
    int32_t result = readExternalReference(type, &objects);
    QV_REQUIRE(objects.position() == bodyEnd, KW_OZM_EXCEPTION_IO, atPlace());
    objects.setLimit(sectionLimit);
    return result;
  }
  boost::intrusive_ptr<QVBaseImpl> object = readObjectBody(type, &objects, version);
  // A body must be used up exactly. Bytes left over mean that its layout was not the one the
  // reader expected.
  QV_REQUIRE(objects.position() == bodyEnd, KW_OZM_EXCEPTION_IO, atPlace());
  objects.setLimit(sectionLimit);
  // Added after its body is read, so an object can refer to earlier objects but not to itself or
  // to later ones. The order of adding gives the index that references use.
  if (object) addLoaded(object);
  return 0;
}

int32_t SerializerImpl::readSectionEnd() {
  InputStream& in = m_input;
  QV_REQUIRE(uint32_t(m_objectStream->consumed()) == m_sectionUncompressed, KW_OZM_EXCEPTION_IO, atPlace());
  in.clearLimit();
  // The whole section, checksum included, was present before its objects
  // were read.
  QV_REQUIRE(in.readUInt32() == m_checksum, KW_OZM_EXCEPTION_IO, atPlace());
  // The file size counts stored bytes, so the stored total is taken off, not the uncompressed
  // size.
  m_remaining -= int64_t(m_sectionTotal);
  ++m_sectionsDone;
  in.clearMark();
  // The end is recognised here at once, so the caller gets DONE with the last section and need not
  // call again.
  if (m_remaining != 0) {
    m_state = SECTION_HEAD;
    return 0;
  }
  QV_REQUIRE(!m_hasExternalReferences || m_externalReferenceSeen, KW_OZM_EXCEPTION_IO, atPlace());
  m_state = FINISHED;
  return DONE;
}

// The stream is already limited to the body, and readObject checks afterwards that the chosen
// reader stopped exactly at its end.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readObjectBody(uint8_t type, InputStream* is, int32_t version) {
  switch (type) {
    case fmt::kAppearance: return readAppearance(is, version);
    case fmt::kBackground: return readBackground(is, version);
    case fmt::kCamera: return readCamera(is, version);
    case fmt::kCompositingMode: return readCompositingMode(is, version);
    case fmt::kFog: return readFog(is, version);
    case fmt::kPolygonMode: return readPolygonMode(is, version);
    case fmt::kGroup: return readGroup(is, version);
    case fmt::kTriangleStripArray: return readTriangleStripArray(is, version);
    case fmt::kLight: return readLight(is, version);
    case fmt::kMaterial: return readMaterial(is, version);
    case fmt::kMesh: return readMesh(is, version);
    case fmt::kMorphingMesh: return readMorphingMesh(is, version);
    case fmt::kSkinnedMesh: return readSkinnedMesh(is, version);
    case fmt::kSprite3D: return readSprite3D(is, version);
    case fmt::kVertexArray: return readVertexArray(is, version);
    case fmt::kVertexBuffer: return readVertexBuffer(is, version);
    case fmt::kWorld: return readWorld(is, version);
    case fmt::kIndexBuffer: return readIndexBuffer(is, version);
    case fmt::kPointSpriteMode: return readPointSpriteMode(is, version);
    case fmt::kTexture2D: return readTexture2D(is, version);
    case fmt::kTextureCombiner: return readTextureCombiner(is, version);
    case fmt::kImage2D: return readImage2D(is, version);
    case fmt::kKeyframeSequence: return readKeyframeSequence(is, version);
    case fmt::kAnimationTrack: return readAnimationTrack(is, version);
    case fmt::kAnimationController: return readAnimationController(is, version);
    default:
      // Numbers outside the type table.
      fail(KW_OZM_EXCEPTION_IO, atPlace(), __FILE__, __LINE__);
  }
}

// Call after the last byte has been given. A scene must have reached FINISHED by then; an image or
// font is loaded here and becomes the single object added for it. Returns the number of roots.
int32_t SerializerImpl::finish() {
  if (m_state == FONT_DATA || m_state == IMAGE_DATA) {
    FileKindLoader loader = g_fileKindLoader != nullptr ? g_fileKindLoader : loadImageFile;
    boost::intrusive_ptr<QVBaseImpl> loaded = loader(int32_t(m_fileKind), m_input.at(0), m_input.size(), m_imageFlags);
    QV_REQUIRE(loaded, KW_OZM_EXCEPTION_IO, atPlace());
    addLoaded(loaded);
    m_state = FINISHED;
  }
  QV_REQUIRE(m_state == FINISHED, KW_OZM_EXCEPTION_IO, atPlace());
  QV_REQUIRE(!m_hasExternalReferences || m_externalReferenceSeen, KW_OZM_EXCEPTION_IO, atPlace());

  // Roots are the objects that getLoaded has not handed out. They are moved to the front in file
  // order: with flags 1, 0, 1, 0 the second and fourth objects go to slots 0 and 1, and kept is 2.
  // Slots then no longer match the file's object indices.
  int32_t kept = 0;
  for (int32_t i = 0; i < m_loaded.size(); ++i) {
    if (m_referenced[i] != 0) continue;
    if (kept != i) m_loaded[kept] = m_loaded[i];
    ++kept;
  }
  m_loaded.resize(kept);
  m_referenced.resize(kept);
  if (kept == 0) {
    m_loaded = ozm_Vector<boost::intrusive_ptr<QVBaseImpl>>();
    m_referenced = ozm_Vector<uint8_t>();
  }
  return kept;
}

// Gives roots once finish has run. Before that the list also holds objects that others refer to.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::getRoot(int32_t index) const {
  QV_REQUIRE(index >= 0 && index < m_loaded.size(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index >= getNumRoots()"));
  return m_loaded[index];
}

// Resolves a reference in an object body. Index 0 means no object, and kFirstObjectIndex is slot
// 0. Handing an object out marks it as referenced, which keeps it from being a root.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::getLoaded(uint32_t index) {
  if (index == 0) return nullptr;
  // The first comparison guards the unsigned subtraction in the second, which would wrap for a
  // smaller index.
  QV_REQUIRE(index >= fmt::kFirstObjectIndex && index - fmt::kFirstObjectIndex < uint32_t(m_loaded.size()),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  int32_t slot = int32_t(index - fmt::kFirstObjectIndex);
  m_referenced[slot] = 1;
  return m_loaded[slot];
}

// m_loaded and m_referenced run in parallel, so an object and its flag are appended together. The
// flag starts at 0: a root until something refers to it.
void SerializerImpl::addLoaded(const boost::intrusive_ptr<QVBaseImpl>& object) {
  if (!object) return;
  QV_REQUIRE(m_loaded.append(object) && m_referenced.append(0), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
}

boost::intrusive_ptr<MatrixImpl> SerializerImpl::readTransform(InputStream* is, int32_t) {
  float rows[16];
  for (float& value : rows) value = is->readFloat32();
  boost::intrusive_ptr<MatrixImpl> matrix = makeObject<MatrixImpl>();
  // The file gives the 16 values row by row and the matrix takes them transposed, so the second
  // value read ends up at element 4.
  MatrixBase::copyTransposed(matrix->elementsForWrite(), rows);
  return matrix;
}

void SerializerImpl::addUserParameters(const boost::intrusive_ptr<QVBaseImpl>& object,
                                       const ozm_Vector<UserParameter>& params) {
  UserParameterEntry entry;
  entry.object = object;
  entry.params = params;
  // Copying the list gives no result to test, so the sizes are compared to detect a copy that ran
  // out of memory.
  QV_REQUIRE(entry.params.size() == params.size() && m_userParameters.append(entry), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!ptr"));
}

int32_t SerializerImpl::getUserParametersInfo(uint32_t* table) const {
  if (m_userParameters.size() == 0) return 0;
  // One word for the number of entries, then two for an entry and two for each of its parameters.
  // Entries with 1 and 3 parameters need 1 + 4 + 8 = 13 words. Call with a null table first to
  // learn the size.
  int32_t words = 1;
  for (int32_t i = 0; i < m_userParameters.size(); ++i) words += 2 + 2 * m_userParameters[i].params.size();
  if (table == nullptr) return words;
  int32_t w = 0;
  table[w++] = uint32_t(m_userParameters.size());
  for (int32_t i = 0; i < m_userParameters.size(); ++i) {
    const UserParameterEntry& entry = m_userParameters[i];
    // The handle is the object's address as a 32-bit value, as callers of
    // the table on the TV know it; on a 64-bit host it is cut to its low
    // bits and is only good for telling entries apart.
    table[w++] = uint32_t(reinterpret_cast<uintptr_t>(entry.object.get()));
    table[w++] = uint32_t(entry.params.size());
    for (int32_t p = 0; p < entry.params.size(); ++p) {
      table[w++] = uint32_t(entry.params[p].id);
      // The value's size in bytes, which is the room a caller must provide for
      // getUserParametersValue.
      table[w++] = uint32_t(entry.params[p].value.size());
    }
  }
  return w;
}

// The buffer's size is not passed, so it must hold the size listed by getUserParametersInfo. On
// false the buffer is left as it was; an empty value returns true and writes nothing.
bool SerializerImpl::getUserParametersValue(int32_t entry, int32_t parameter, uint8_t* buffer) const {
  if (entry < 0 || entry >= m_userParameters.size()) return false;
  const ozm_Vector<UserParameter>& params = m_userParameters[entry].params;
  if (parameter < 0 || parameter >= params.size()) return false;
  const ozm_Vector<uint8_t>& value = params[parameter].value;
  if (value.size() > 0) std::memcpy(buffer, value.data(), size_t(value.size()));
  return true;
}

}  // namespace qv
