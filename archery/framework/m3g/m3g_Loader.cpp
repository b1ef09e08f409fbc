/*
 * Turns the bytes of an M3G file into a graph of m3g objects and hands back those that no other
 * object in the file refers to. Both entry points identify the data by its first 12 bytes; a
 * LoaderState then reads the header section and, after it, section by section, object by object.
 * Each object read takes a slot in a list, and later objects refer to earlier ones by index.
 * Raising an exception does not leave the method, so reading often goes on after one; a flag set
 * at the end of data stops the loops. External references are loaded by a nested LoaderState.
 */
#include "m3g/m3g_Loader.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_Exception.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "common/com_Vector.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_IndexBuffer.h"
#include "m3g/m3g_KeyframeSequence.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_LoaderStreams.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_MorphingMesh.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_SkinnedMesh.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_Class.h"
#include "midp/mid_String.h"
#include "midp/mid_System.h"

namespace {

const uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
const uint8_t M3gIdentifier[12] = {171, 74, 83, 82, 49, 56, 52, 187, 13, 10, 26, 10};

// Unknown comes with an IOException that identify has already raised. Png is recognised and raises
// nothing, but both callers load only M3g, so PNG data leaves the result null.
enum class Kind { Unknown, M3g, Png };

// Needs 12 readable bytes even though the PNG test looks at 8. Neither table contains 255, so data
// cut short and filled up with 0xFF cannot pass for a whole identifier.
Kind identify(const uint8_t bytes[12]) {
  if (std::memcmp(bytes, PngSignature, 8) == 0) return Kind::Png;
  if (std::memcmp(bytes, M3gIdentifier, 12) == 0) return Kind::M3g;
  com_Exception::raiseWithMessage(com_Exception::IOException, "File not recognized.");
  return Kind::Unknown;
}

void raiseIO(const char* message = nullptr) {
  if (message != nullptr)
    com_Exception::raiseWithMessage(com_Exception::IOException, message);
  else
    com_Exception::raise(com_Exception::IOException);
}

// A null name prints nothing between the two texts. The log takes plain chars, so a character from
// 0x80 up is written as '?' instead of being cut down to some other character.
void logName(const char* before, const mid_String* name, const char* after) {
  com_LogStream& log = com_LogStream::get(0);
  log.write(before);
  if (name != nullptr)
    for (int32_t i = 0; i < name->length(); ++i)
      log.write(static_cast<char>(name->charAt(i) < 0x80 ? name->charAt(i) : '?'));
  log.write(after);
}

// 16.16 of a file float; values past the range saturate and NaN gives 0,
// where a plain conversion would be undefined.
int32_t toFixed(float value) {
  // The product is formed in double, where a float times 65536 is exact; 1.5 becomes 98304. The
  // range tests must come before the cast at the end, which drops any fraction towards zero.
  const double scaled = static_cast<double>(value) * 65536.0;
  // NaN is the one value that differs from itself. It can get here because floatIn raises for a
  // malformed float but still returns it.
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

// Maps 0..255 to 0..65536, so that 255 is exactly 1.0 in 16.16. The result is cut, not rounded:
// 128 gives 32896.
int32_t byteFraction(int32_t byte) { return static_cast<int32_t>(static_cast<float>(byte) / 255.0f * 65536.0f); }

// Widens bytes to 16 bits: 257 is 0x101, so the byte is repeated in both halves. 0x80 becomes
// 0x8080 and 255 becomes 65535, the full range, which a plain shift by 8 would miss.
void colorComponents(int32_t out[4], int32_t r, int32_t g, int32_t b, int32_t a) {
  out[0] = r * 257;
  out[1] = g * 257;
  out[2] = b * 257;
  out[3] = a * 257;
}

// The names of the files being loaded, outermost first; shared by the
// states of nested loads.
using OpenFiles = com_Vector<mid_String*>;

// Serves one file only: the object list, the section count and the end flag are not reset between
// loads. A nested load therefore gets a state of its own, and object indices mean something only
// inside their own file.
class LoaderState {
 public:
  // The list of open files is borrowed and must outlive this state; the base name is kept through
  // com_store and given up in the destructor.
  LoaderState(OpenFiles* openFiles, mid_String* baseName) : m_openFiles(openFiles) { com_store(&m_baseName, baseName); }
  ~LoaderState() {
    com_clear(&m_baseName);
    com_clear(&m_currentName);
    com_clear(&m_adler);
    com_clear(&m_block);
  }

  void loadNamed(mid_String* name, com_RefArray** out);
  void loadStream(mid_InputStream* stream, com_RefArray** out);

 private:
  // --- reading ---
  int32_t byteIn();
  // `n` bytes into `to`, the same bytes (and the same count, end of data
  // and pending exception) as `n` calls of byteIn, taken through the
  // stream's block read: the bulk of a file is vertex data.
  void bytesIn(uint8_t* to, int32_t n);
  bool booleanIn();
  // The low byte is read in a statement of its own because C++ does not fix which operand of | is
  // evaluated first. Bytes 0x34 0x12 give 0x1234.
  int32_t uint16In() {
    const int32_t lo = byteIn();
    return lo | (byteIn() << 8);
  }
  // Least significant byte first. The shifts are done unsigned, since a last byte of 0x80 or more
  // would otherwise be shifted into the sign bit.
  uint32_t uint32In() {
    uint32_t v = static_cast<uint32_t>(byteIn());
    v |= static_cast<uint32_t>(byteIn()) << 8;
    v |= static_cast<uint32_t>(byteIn()) << 16;
    return v | static_cast<uint32_t>(byteIn()) << 24;
  }
  int32_t int32In() { return static_cast<int32_t>(uint32In()); }
  float floatIn();
  int32_t fixedIn() { return toFixed(floatIn()); }
  int32_t colorRGBIn() {
    const int32_t r = byteIn();
    const int32_t g = byteIn();
    return (r << 16) | (g << 8) | byteIn();
  }
  // Without alpha in the file no fourth byte is read, and the caller's `alpha`, also a byte value,
  // takes its place.
  void colorComponentsIn(int32_t out[4], bool withAlpha, int32_t alpha) {
    const int32_t r = byteIn();
    const int32_t g = byteIn();
    const int32_t b = byteIn();
    colorComponents(out, r, g, b, withAlpha ? byteIn() : alpha);
  }
  // Checks the bytes as UTF-8; when `decoded` is given, also decodes them.
  void stringIn(com_Vector<char16_t>* decoded);
  void matrixIn(float out[16]) {
    for (int32_t i = 0; i < 16; ++i) out[i] = floatIn();
  }
  // Both numbers count bytes from m_in, so they compare only while m_in stays the same stream.
  // Outside objects m_objectEnd is INT64_MAX, which leaves reads practically unlimited. The result
  // is negative once a reader has run past its object.
  int64_t objectBytesLeft() const { return m_objectEnd - m_in->getCount(); }
  // True when `count` items of at least `size` bytes each can still come
  // from the object: counts from the file are checked before anything is
  // allocated or looped over.
  bool fits(uint32_t count, int32_t size) {
    // After the end of data byteIn supplies zeros, so a count read there is normally 0 and passes.
    // Any other count is refused without a second exception.
    if (m_atEnd) return count == 0;
    // The product is formed in 64 bits: a count of 0x40000000 items of 8 bytes would come out as 0
    // in 32 bits and pass.
    if (int64_t{count} * size <= objectBytesLeft()) return true;
    raiseIO();
    return false;
  }
  // As n calls of byteIn, taken a block at a time: skipped objects (images,
  // unknown types) may be most of a file.
  void skipBytes(int64_t n) {
    uint8_t ignored[1024];
    while (n > 0 && !m_atEnd) {
      const int32_t step = n < 1024 ? static_cast<int32_t>(n) : 1024;
      bytesIn(ignored, step);
      n -= step;
    }
  }

  // The typed form goes through the untyped one below and then casts, so a reference is marked as
  // used even if its object turns out to have the wrong type.
  template <class T>
  void indexIn(T** out);
  void indexIn(m3g_Object3D** out);

  // --- file structure ---
  void readFile(com_RefArray** out);
  void readSection();
  void readObject();
  void readExternal(m3g_Object3D** out);
  void buildRoots(com_RefArray** out);
  void resolve(const mid_String* name, mid_InputStream** out);

  // --- object readers ---
  // The user id; tracks are resolved always and attached only when asked.
  int32_t object3DPart(m3g_Object3D* object, bool attachTracks);
  void transformablePart(m3g_Transformable* object);
  void nodePart(m3g_Node* node);
  void groupPart(m3g_Group* group);
  // The node part, the vertex buffer and the submeshes, set up with init.
  void meshPart(m3g_Mesh* mesh, m3g_VertexBuffer** buffer);
  void readAnimationController(m3g_Object3D** out);
  void readAnimationTrack(m3g_Object3D** out);
  void readAppearance(m3g_Object3D** out);
  void readBackground(m3g_Object3D** out);
  void readCamera(m3g_Object3D** out);
  void readCompositingMode(m3g_Object3D** out);
  void readFog(m3g_Object3D** out);
  void readPolygonMode(m3g_Object3D** out);
  void readGroup(m3g_Object3D** out);
  void readTriangleStripArray(m3g_Object3D** out);
  void readLight(m3g_Object3D** out);
  void readMaterial(m3g_Object3D** out);
  void readMesh(m3g_Object3D** out);
  void readMorphingMesh(m3g_Object3D** out);
  void readSkinnedMesh(m3g_Object3D** out);
  void readTexture2D(m3g_Object3D** out);
  void readKeyframeSequence(m3g_Object3D** out);
  void readVertexArray(m3g_Object3D** out);
  void readVertexBuffer(m3g_Object3D** out);
  void readWorld(m3g_Object3D** out);

  // Shared with nested states and not owned here.
  OpenFiles* m_openFiles;
  // The name this state is loading, passed to nested states as their base name. It stays null for
  // data from a byte array, so a relative external name there raises "Relative URI.".
  mid_String* m_currentName = nullptr;
  // What relative names are joined to in resolve; null for the outermost file.
  mid_String* m_baseName = nullptr;
  // One slot for each object after the header, in file order. Skipped and failed objects hold
  // null, because leaving them out would shift the index of every later object.
  com_Vector<m3g_Object3D*> m_objects;
  // Runs parallel to m_objects: 1 once an index has led to that object, 0 for a root.
  com_Vector<uint8_t> m_referenced;
  // Counts the header section too, so it is 1 while the first section after the header is being
  // read.
  int32_t m_sectionsRead = 0;
  bool m_externalSeen = false;
  bool m_hasExternal = false;
  // What the file size given in the header leaves after the sections read so far. It rests on the
  // file's own claim, not on the length of the stream.
  int64_t m_bytesRemaining = 0;
  // The stream the current object is read from, and where it ends there.
  CountedInputStream* m_in = nullptr;
  AdlerInputStream* m_adler = nullptr;
  // bytesIn's transfer buffer, made at its first use.
  com_ByteArray* m_block = nullptr;
  // Both ends are positions in m_in's own count, which readSection sets back to 0 at the start of
  // a section's data. For a compressed section they count inflated bytes.
  int64_t m_objectEnd = 0;
  int64_t m_sectionEnd = 0;
  // Set at the first end of data: every loop stops there.
  bool m_atEnd = false;
};

// The first read past the end raises and sets m_atEnd; later calls return 0 quietly. Callers can
// thus finish a run of fields without testing each one, and only their loops need to look at
// m_atEnd.
int32_t LoaderState::byteIn() {
  if (m_atEnd) return 0;
  const int32_t c = m_in->read();
  if (c >= 0) return c;
  m_atEnd = true;
  raiseIO("Unexpected end of file.");
  return 0;
}

void LoaderState::bytesIn(uint8_t* to, int32_t n) {
  // The block may still be null after this if it could not be made; the loop then falls back to
  // single bytes.
  if (n > 0 && m_block == nullptr && !m_atEnd) com_store(&m_block, com_ByteArray::create(8192));
  while (n > 0 && !m_atEnd) {
    if (m_block == nullptr) {
      *to++ = static_cast<uint8_t>(byteIn());
      --n;
      continue;
    }
    // Larger requests go in block-sized steps: 20000 bytes are read as 8192, 8192 and 3616.
    const int32_t want = n < m_block->length() ? n : m_block->length();
    const int32_t before = m_in->getCount();
    const int32_t r = m_in->read(m_block, 0, want);
    // A failing inflate returns -1 for the whole request, yet counts the
    // bytes it delivered before the failure, as its one-byte reads would.
    int32_t got = r >= 0 ? r : m_in->getCount() - before;
    if (got < 0) got = 0;
    if (got > want) got = want;
    std::memcpy(to, m_block->data(), static_cast<std::size_t>(got));
    to += got;
    n -= got;
    // A short read is taken as the end of data and not tried again, so the streams used here must
    // fill the whole request unless they have run out or failed.
    if (got < want) {
      m_atEnd = true;
      raiseIO("Unexpected end of file.");
    }
  }
  // byteIn gives 0 for every byte after the end of data.
  if (n > 0) std::memset(to, 0, static_cast<std::size_t>(n));
}

// A byte above 1 raises but still counts as true, so an optional part that follows such a flag is
// read.
bool LoaderState::booleanIn() {
  const int32_t b = byteIn();
  if (b > 1) raiseIO("Malformed boolean.");
  return b != 0;
}

float LoaderState::floatIn() {
  const uint32_t bits = uint32In();
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  // Infinities, NaN, negative zero and denormals are refused; positive zero passes because all its
  // bits are 0. For 1.0 the bits are 0x3F800000, with an exponent of 127. The value is returned
  // even after raising.
  if (exponent == 0xFF || bits == 0x80000000u || (exponent == 0 && fraction != 0)) raiseIO("Malformed zunFloat.");
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void LoaderState::stringIn(com_Vector<char16_t>* decoded) {
  // The bound keeps a string without its terminator from running on through the objects behind it.
  while (!m_atEnd && objectBytesLeft() > 0) {
    const int32_t lead = byteIn();
    if (lead == 0) return;
    int32_t follow = 0;
    int32_t value = lead;
    // Two- and three-byte forms are decoded: C3 A9 gives 0xE9, E2 82 AC gives 0x20AC. Three bytes
    // carry at most 16 bits, so each character fits one char16_t. Leads of longer forms and stray
    // follow bytes are refused.
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) {
        follow = 1;
        value = lead & 0x1F;
      } else if ((lead & 0xF0) == 0xE0) {
        follow = 2;
        value = lead & 0x0F;
      } else {
        raiseIO("Invalid UTF-8 string.");
        // Goes on to the next byte instead of returning, so that the terminator is still found and
        // the fields after the string are read from the right place.
        continue;
      }
    }
    bool valid = true;
    for (int32_t i = 0; i < follow; ++i) {
      const int32_t next = byteIn();
      if ((next & 0xC0) != 0x80) {
        raiseIO("Invalid UTF-8 string.");
        valid = false;
        // A 0 in place of a follow byte is the terminator itself. It has been consumed, so going
        // on would eat into whatever follows the string.
        if (next == 0) return;
        break;
      }
      value = (value << 6) | (next & 0x3F);
    }
    if (valid && decoded != nullptr) decoded->append(static_cast<char16_t>(value));
  }
  // The object ended before the terminating 0.
  raiseIO("Invalid UTF-8 string.");
}

// Index 0 is the null reference, 1 is the header object, which has no slot, and 2 is the first
// slot. With five objects read, 6 gives slot 4 and 7 raises. An object gets its slot only after
// its reader returns, so it can refer neither to itself nor to a later one.
void LoaderState::indexIn(m3g_Object3D** out) {
  com_clear(out);
  const uint32_t index = uint32In();
  if (index == 0) return;
  if (index == 1 || index - 2 >= static_cast<uint32_t>(m_objects.size())) {
    com_Exception::raise(com_Exception::IllegalArgumentException);
    return;
  }
  // This mark is what keeps the object out of the roots. It is set even if the reader then drops
  // the reference, as with textures beyond the last unit.
  m_referenced[static_cast<int32_t>(index - 2)] = 1;
  com_store(out, m_objects[static_cast<int32_t>(index - 2)]);
}

template <class T>
void LoaderState::indexIn(T** out) {
  com_Ref<m3g_Object3D> object;
  // The argument is exactly m3g_Object3D**, for which C++ prefers the overload that is no
  // template, so this does not call itself.
  indexIn(object.slot());
  com_guardedCast(out, object.get());
}

// --- files ---

void LoaderState::loadNamed(mid_String* name, com_RefArray** out) {
  com_clear(out);
  // The list holds only files still being loaded. A file that leads back to itself is found here,
  // while one referred to twice in a row is fine, since its first load has removed its entry by
  // then.
  for (int32_t i = 0; i < m_openFiles->size(); ++i) {
    if ((*m_openFiles)[i]->equals(name)) {
      raiseIO("Reference loop detected.");
      return;
    }
  }
  if (m_openFiles->size() >= m3g_Loader::MaxOpenFiles) {
    raiseIO("Reference chain too deep.");
    return;
  }
  // Must be set before loadStream, because readExternal hands this name to the nested state as its
  // base.
  com_store(&m_currentName, name);
  if (!m_openFiles->append(name)) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return;
  }
  const int32_t entry = m_openFiles->size() - 1;
  com_Ref<mid_InputStream> stream;
  resolve(name, stream.slot());
  // resolve can leave the stream null without raising, for instance for a name with a colon. The
  // load then gives a null result, but the entry in the list still has to be removed below.
  if (stream) {
    com_Ref<PeekInputStream> peek(new PeekInputStream(stream.get(), 12));
    uint8_t bytes[12];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(peek->read());
    // readFile expects the 12 identifier bytes to be gone already. That is why the same underlying
    // stream is passed on after they have been read through the peek stream.
    if (identify(bytes) == Kind::M3g) loadStream(stream.get(), out);
    stream->close();
  }
  // Nested loads have removed their own entries: ours is the last again.
  if (entry < m_openFiles->size() && (*m_openFiles)[entry] == name) m_openFiles->window(entry, 1, 0);
}

// A name starting with '/' is used as it stands. Any other is joined to the directory of the base
// name: base "/a/b.m3g" and name "c.m3g" give "/a/c.m3g". An empty name, or a relative one without
// a base, raises.
void LoaderState::resolve(const mid_String* name, mid_InputStream** out) {
  com_clear(out);
  if (name == nullptr || name->length() == 0) {
    raiseIO("Empty URI");
    return;
  }
  if (name->indexOf(u':') >= 0) return;
  com_Ref<mid_String> path;
  if (name->charAt(0) == u'/') {
    com_store(path.slot(), const_cast<mid_String*>(name));
  } else if (m_baseName != nullptr) {
    const int32_t slash = m_baseName->lastIndexOf(u'/');
    com_Vector<char16_t> joined;
    // slash + 1 keeps the slash itself. Without a slash in the base, nothing of the base is used.
    if (slash >= 0) joined.append(m_baseName->chars(), slash + 1);
    joined.append(name->chars(), name->length());
    if (joined.size() == 0 || joined[0] != u'/') return;
    mid_String::create(path.slot(), joined.data(), 0, joined.size());
  } else {
    raiseIO("Relative URI.");
    return;
  }
  if (!path) return;
  logName("M3G Loader :: opening stream [ ", path.get(), " ]\n");
  mid_Class resources(m3g_Object3D::getClassInfo());
  resources.getResourceAsStream(out, path.get());
}

void LoaderState::loadStream(mid_InputStream* stream, com_RefArray** out) {
  com_store(&m_adler, new AdlerInputStream(stream));
  if (m_adler == nullptr) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return;
  }
  readFile(out);
}

// Reads the header section, whose layout is fixed, then the others until the announced file size
// is used up. Checks that fail here raise but do not return, so the roots are built from whatever
// was read.
void LoaderState::readFile(com_RefArray** out) {
  AdlerInputStream* adler = m_adler;
  m_in = adler;
  m_objectEnd = INT64_MAX;
  adler->reset();
  adler->resetCount();
  if (byteIn() != 0) raiseIO("Bad header compression scheme.");
  const uint32_t total = uint32In();
  const uint32_t uncompressed = uint32In();
  // The 13 bytes around the data are the scheme byte, two lengths of four bytes and the four-byte
  // checksum. A header with 30 bytes of data has a total of 43.
  if (int64_t{total} != int64_t{uncompressed} + 13) raiseIO("Section length mismatch ");
  if (byteIn() != 0) raiseIO("Header was not found.");
  const uint32_t objectLength = uint32In();
  const int32_t bodyStart = adler->getCount();
  const int32_t major = byteIn();
  const int32_t minor = byteIn();
  m_hasExternal = booleanIn();
  const uint32_t totalFileSize = uint32In();
  m_bytesRemaining = totalFileSize;
  skipBytes(4);
  if (major != 1 || minor != 0) raiseIO("Invalid file version.");
  // From here to the reset below, the header is treated like an object, so that stringIn cannot
  // read beyond it.
  m_objectEnd = int64_t{bodyStart} + objectLength;
  stringIn(nullptr);
  if (adler->getCount() - bodyStart != static_cast<int64_t>(objectLength)) raiseIO("Header object length mismatch ");
  m_objectEnd = INT64_MAX;
  // Must be taken before the stored checksum is read: those four bytes come through the same
  // stream and would change the sum.
  const uint32_t checksum = adler->getChecksum();
  if (uint32In() != checksum) raiseIO("Checksum is wrong ");
  m_sectionsRead = 1;
  // Takes off this section and the 12 identifier bytes, which the file size includes. A 300 byte
  // file with a header section of 43 leaves 245 for the sections that follow.
  m_bytesRemaining = int64_t{totalFileSize} - total - 12;
  // A file size that never comes out at 0 ends with the data.
  while (m_bytesRemaining > 0 && !m_atEnd) {
    readSection();
    ++m_sectionsRead;
  }
  // Catches a file that ends before a second section after the header, where readSection would
  // have raised for the same reason.
  if (m_hasExternal && !m_externalSeen) raiseIO("No external sections");
  buildRoots(out);
}

void LoaderState::readSection() {
  AdlerInputStream* adler = m_adler;
  m_in = adler;
  m_objectEnd = INT64_MAX;
  // The checksum covers one section, from its scheme byte on, so the sum starts afresh before
  // anything is read.
  adler->reset();
  if (m_sectionsRead >= 2 && m_hasExternal && !m_externalSeen) raiseIO();
  const int32_t scheme = adler->read();
  if (scheme < 0) {
    m_atEnd = true;
    raiseIO("Unexpected end of file.");
    return;
  }
  const uint32_t total = uint32In();
  const uint32_t uncompressed = uint32In();
  com_Ref<ZInputStream> z;
  // The lengths must fit the data at hand: the bytes left below for a
  // plain section, what zlib can make of them at most (1032 to 1) for a
  // compressed one. Nothing larger is read or allocated.
  const int64_t below = adler->available();
  // The stored data without the 13 bytes around it. A total of 113 leaves 100, from which a
  // compressed section may claim at most 103264 bytes. A total below 13 gives a negative number
  // and ends the load.
  const int64_t stored = int64_t{total} - 13;
  if (stored < 0 || stored > below || (scheme == 1 && int64_t{uncompressed} > stored * 1032 + 64) ||
      (scheme == 0 && int64_t{uncompressed} > below)) {
    raiseIO();
    m_atEnd = true;
    return;
  }
  m_sectionEnd = uncompressed;
  if (scheme == 0) {
    if (int64_t{total} != int64_t{uncompressed} + 13) raiseIO();
  } else if (scheme == 1) {
    if (total < 13) {
      raiseIO();
      m_atEnd = true;
      return;
    }
    z = com_Ref<ZInputStream>(
        new ZInputStream(8192, adler, static_cast<int32_t>(total - 13 > 0x7FFFFFFF ? 0x7FFFFFFF : total - 13)));
    if (!z) {
      com_Exception::raise(com_Exception::OutOfMemoryError);
      m_atEnd = true;
      return;
    }
    // Objects now come from the inflated data, while the checksum stream below goes on summing the
    // stored, compressed bytes.
    m_in = z.get();
  } else {
    // Nothing after an unknown scheme can be found again.
    raiseIO();
    m_atEnd = true;
    return;
  }
  // Positions inside the section start at 0, which is what m_sectionEnd and the loop below are
  // measured against. It has to follow the choice of m_in.
  m_in->resetCount();
  while (!m_atEnd && m_in->getCount() < static_cast<int64_t>(uncompressed)) {
    const int64_t sectionEnd = uncompressed;
    readObject();
    if (m_in->getCount() > sectionEnd) break;
  }
  // Catches a last object that ran over the end of the section, as well as data that stopped
  // early.
  if (m_in->getCount() != static_cast<int64_t>(uncompressed)) raiseIO();
  // The checksum lies outside the compressed data, so reading returns to the stream below first.
  // m_in also must not keep pointing at the inflating stream, which this method lets go of on
  // return.
  m_in = adler;
  m_objectEnd = INT64_MAX;
  m_sectionEnd = INT64_MAX;
  if (z) z->close();
  const uint32_t checksum = adler->getChecksum();
  if (uint32In() != checksum) raiseIO();
  // The total is at least 13 here, so the loop in readFile gets nearer to its end even if the
  // section holds no objects.
  m_bytesRemaining -= total;
}

// Reads one type byte and a length, lets the matching reader take the body, then brings the stream
// to the end of that body whatever the reader left. An object therefore appears in the list even
// when its reader failed, as null.
void LoaderState::readObject() {
  const int32_t type = byteIn();
  const uint32_t length = uint32In();
  m_objectEnd = int64_t{m_in->getCount()} + length;
  // An object reaches no further than its section: every count inside it
  // is checked against what is left of it.
  if (m_objectEnd > m_sectionEnd) {
    raiseIO();
    m_objectEnd = m_sectionEnd;
  }
  com_Ref<m3g_Object3D> object;
  switch (type) {
    case 1: readAnimationController(object.slot()); break;
    case 2: readAnimationTrack(object.slot()); break;
    case 3: readAppearance(object.slot()); break;
    case 4: readBackground(object.slot()); break;
    case 5: readCamera(object.slot()); break;
    case 6: readCompositingMode(object.slot()); break;
    case 7: readFog(object.slot()); break;
    case 8: readPolygonMode(object.slot()); break;
    case 9: readGroup(object.slot()); break;
    case 11: readTriangleStripArray(object.slot()); break;
    case 12: readLight(object.slot()); break;
    case 13: readMaterial(object.slot()); break;
    case 14: readMesh(object.slot()); break;
    case 15: readMorphingMesh(object.slot()); break;
    case 16: readSkinnedMesh(object.slot()); break;
    case 17: readTexture2D(object.slot()); break;
    case 19: readKeyframeSequence(object.slot()); break;
    case 20: readVertexArray(object.slot()); break;
    case 21: readVertexBuffer(object.slot()); break;
    case 22: readWorld(object.slot()); break;
    case 255: readExternal(object.slot()); break;
    // Both types are skipped without an exception and leave a null slot, so a reference to one
    // passes the range check in indexIn and yields null.
    case 10:
    case 18: skipBytes(objectBytesLeft()); break;
    default:
      raiseIO();
      skipBytes(objectBytesLeft());
      break;
  }
  // Raises both when a reader left bytes and when it took too many. Only the first case can be
  // mended, by skipping.
  if (m_in->getCount() != m_objectEnd) raiseIO();
  // A reader that stopped early leaves the rest of its body unread.
  if (objectBytesLeft() > 0) skipBytes(objectBytesLeft());
  m_objectEnd = m_sectionEnd;
  // The two lists must grow together, since indexIn and buildRoots use one index for both.
  if (!m_objects.append(object.get()) || !m_referenced.append(uint8_t{0})) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    m_atEnd = true;
  }
}

void LoaderState::readExternal(m3g_Object3D** out) {
  com_clear(out);
  // The count is 1 only in the first section after the header, the only place where external
  // references may stand. This check and the next raise, but the reference is still loaded.
  if (m_sectionsRead != 1) raiseIO();
  if (!m_hasExternal) raiseIO();
  com_Vector<char16_t> decoded;
  stringIn(&decoded);
  m_externalSeen = true;
  com_Ref<mid_String> name;
  mid_String::create(name.slot(), decoded.data(), 0, decoded.size());
  if (!name) return;
  com_Ref<com_RefArray> roots;
  {
    // Shares the open list, which is what makes loops and overlong chains visible across files.
    // The current name serves as base, so relative names count from the referring file.
    LoaderState nested(m_openFiles, m_currentName);
    nested.loadNamed(name.get(), roots.slot());
  }
  // Only the first root of the other file stands for the reference. If there is none, or it does
  // not load, the slot stays null.
  if (roots && roots->length() > 0) com_guardedCast(out, roots->get(0));
}

// Counts first, so the array has the exact size, then fills it in file order. A null slot nobody
// refers to counts as a root too, so the result may contain nulls.
void LoaderState::buildRoots(com_RefArray** out) {
  int32_t count = 0;
  for (int32_t i = 0; i < m_referenced.size(); ++i)
    if (m_referenced[i] == 0) ++count;
  com_Ref<com_RefArray> roots(com_RefArray::create(count));
  if (!roots) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < m_objects.size(); ++i)
    if (m_referenced[i] == 0) roots->set(n++, m_objects[i]);
  com_store(out, roots.get());
}

// --- shared object parts ---

int32_t LoaderState::object3DPart(m3g_Object3D* object, bool attachTracks) {
  const int32_t userId = int32In();
  if (object != nullptr) object->userId = userId;
  const uint32_t trackCount = uint32In();
  if (!fits(trackCount, 4)) return userId;
  com_Vector<m3g_AnimationTrack*> tracks;
  for (uint32_t i = 0; i < trackCount && !m_atEnd; ++i) {
    com_Ref<m3g_AnimationTrack> track;
    indexIn(track.slot());
    if (!track) {
      com_Exception::raise(com_Exception::NullPointerException);
      continue;
    }
    tracks.append(track.get());
  }
  if (attachTracks && object != nullptr && tracks.size() > 0) object->setAnimationTracks(tracks.data(), tracks.size());
  const uint32_t parameterCount = uint32In();
  // Each parameter takes at least 8 bytes: an id and a length of four bytes each. The values
  // themselves are skipped.
  if (!fits(parameterCount, 8)) return userId;
  for (uint32_t i = 0; i < parameterCount && !m_atEnd; ++i) {
    uint32In();
    const uint32_t length = uint32In();
    if (!fits(length, 1)) break;
    skipBytes(length);
  }
  return userId;
}

// Two optional parts, each behind its own flag: translation, scale and orientation as 3 + 3 + 4
// floats, then a matrix of 16. A part that is absent leaves the object as its constructor made it.
void LoaderState::transformablePart(m3g_Transformable* object) {
  object3DPart(object, true);
  if (booleanIn()) {
    float t[3];
    float s[3];
    float r[4];
    for (float& v : t) v = floatIn();
    for (float& v : s) v = floatIn();
    for (float& v : r) v = floatIn();
    object->setTranslation(t[0], t[1], t[2]);
    object->setScale(s[0], s[1], s[2]);
    object->setOrientation(r[0], r[1], r[2], r[3]);
  }
  if (booleanIn()) {
    float m[16];
    matrixIn(m);
    object->setTransform(m);
  }
}

void LoaderState::nodePart(m3g_Node* node) {
  transformablePart(node);
  node->setRenderingEnable(booleanIn());
  if (booleanIn())
    node->flags |= m3g_Node::PickingBit;
  else
    node->flags &= static_cast<uint8_t>(~m3g_Node::PickingBit);
  node->setAlphaFactor(byteFraction(byteIn()));
  node->scope = int32In();
  if (booleanIn()) {
    // The file gives both targets first and then both references, while setAlignment wants them in
    // pairs.
    const int32_t zTarget = byteIn();
    const int32_t yTarget = byteIn();
    com_Ref<m3g_Node> zReference;
    com_Ref<m3g_Node> yReference;
    indexIn(zReference.slot());
    indexIn(yReference.slot());
    node->setAlignment(zReference.get(), zTarget, yReference.get(), yTarget);
  }
}

void LoaderState::groupPart(m3g_Group* group) {
  nodePart(group);
  const uint32_t count = uint32In();
  if (!fits(count, 4)) return;
  // All indices are read before anything is attached, because the children are added in reverse
  // and the stream runs forward only.
  com_Vector<m3g_Node*> children;
  for (uint32_t i = 0; i < count && !m_atEnd; ++i) {
    com_Ref<m3g_Node> child;
    indexIn(child.slot());
    children.append(child.get());
  }
  // addChild puts a child first: adding from the last keeps file order.
  for (int32_t i = children.size() - 1; i >= 0; --i) {
    m3g_Node* child = children[i];
    if (child == nullptr) continue;
    // A node has one parent: a second one would cut it out of the first
    // one's list or link it to itself.
    if (child->parent != nullptr) {
      com_Exception::raise(com_Exception::IllegalArgumentException);
      continue;
    }
    group->addChild(child);
  }
}

void LoaderState::meshPart(m3g_Mesh* mesh, m3g_VertexBuffer** buffer) {
  nodePart(mesh);
  indexIn(buffer);
  const uint32_t count = uint32In();
  com_Vector<m3g_IndexBuffer*> indexBuffers;
  com_Vector<m3g_Appearance*> appearances;
  // Eight bytes are the two indices of a submesh. The lists stay parallel: entry i of both belongs
  // to submesh i, and nulls are kept so that they do not slip against each other.
  if (fits(count, 8)) {
    for (uint32_t i = 0; i < count && !m_atEnd; ++i) {
      com_Ref<m3g_IndexBuffer> indices;
      com_Ref<m3g_Appearance> appearance;
      indexIn(indices.slot());
      indexIn(appearance.slot());
      indexBuffers.append(indices.get());
      appearances.append(appearance.get());
    }
  }
  // Runs even with a null buffer or no submeshes. The buffer also goes back to the caller, as
  // readMorphingMesh needs it again for its targets.
  mesh->init(*buffer, indexBuffers.data(), indexBuffers.size(), appearances.data(), appearances.size());
}

// --- readers by type ---

void LoaderState::readAnimationController(m3g_Object3D** out) {
  com_Ref<m3g_AnimationController> c(new m3g_AnimationController());
  object3DPart(c.get(), true);
  c->speed = floatIn();
  c->weight = floatIn();
  c->activeStart = int32In();
  c->activeEnd = int32In();
  c->referenceSequenceTime = floatIn();
  c->referenceWorldTime = int32In();
  com_store(out, c.get());
}

void LoaderState::readAnimationTrack(m3g_Object3D** out) {
  com_Ref<m3g_AnimationTrack> t(new m3g_AnimationTrack());
  object3DPart(t.get(), true);
  com_Ref<m3g_KeyframeSequence> sequence;
  com_Ref<m3g_AnimationController> controller;
  indexIn(sequence.slot());
  indexIn(controller.slot());
  t->setKeyframeSequence(sequence.get());
  t->setController(controller.get());
  t->targetProperty = int32In();
  com_store(out, t.get());
}

void LoaderState::readAppearance(m3g_Object3D** out) {
  com_Ref<m3g_Appearance> a(new m3g_Appearance());
  object3DPart(a.get(), true);
  a->setLayer(byteIn());
  // References are stored straight into the fields, without a setter, so the bits in layerWord
  // that tell which parts are present have to be set by hand here.
  indexIn(&a->compositingMode);
  indexIn(&a->fog);
  if (a->fog != nullptr) a->layerWord |= m3g_Appearance::FogBit;
  indexIn(&a->polygonMode);
  indexIn(&a->material);
  const uint32_t count = uint32In();
  if (fits(count, 4)) {
    for (uint32_t unit = 0; unit < count && !m_atEnd; ++unit) {
      com_Ref<m3g_Texture2D> texture;
      indexIn(texture.slot());
      // The appearance has two units; later textures are read and dropped.
      if (unit >= static_cast<uint32_t>(m3g_Appearance::Units)) continue;
      const int32_t bit = unit == 0 ? m3g_Appearance::TextureUnit0Bit : m3g_Appearance::TextureUnit1Bit;
      com_store(&a->textures[unit], texture.get());
      if (texture) {
        a->layerWord |= bit;
      } else {
        raiseIO("Null texture reference");
        a->layerWord &= ~bit;
      }
    }
  }
  com_store(out, a.get());
}

void LoaderState::readBackground(m3g_Object3D** out) {
  com_Ref<m3g_Background> b(new m3g_Background());
  object3DPart(b.get(), true);
  colorComponentsIn(b->color, true, 0);
  com_Ref<m3g_Image2D> image;
  indexIn(image.slot());
  b->setImage(image.get());
  const int32_t modeX = byteIn();
  const int32_t modeY = byteIn();
  b->setImageMode(modeX, modeY);
  // Four locals instead of four calls inside the argument list: C++ leaves the order of argument
  // evaluation open, and each call moves the stream.
  const int32_t x = int32In();
  const int32_t y = int32In();
  const int32_t w = int32In();
  const int32_t h = int32In();
  b->setCrop(x, y, w, h);
  const bool depthClear = booleanIn();
  const bool colorClear = booleanIn();
  // Clears both bits before setting them, so a false in the file also overrides the constructor's
  // value; the other flags are kept.
  b->flags = static_cast<uint8_t>((b->flags & ~(m3g_Background::DepthClear | m3g_Background::ColorClear)) |
                                  (depthClear ? m3g_Background::DepthClear : 0) |
                                  (colorClear ? m3g_Background::ColorClear : 0));
  com_store(out, b.get());
}

void LoaderState::readCamera(m3g_Object3D** out) {
  com_Ref<m3g_Camera> c(new m3g_Camera());
  nodePart(c.get());
  const int32_t projection = byteIn();
  if (projection == m3g_Camera::GENERIC) {
    float m[16];
    matrixIn(m);
    m3g_Transform t;
    t.set(m);
    c->setGeneric(t);
  } else if (projection == m3g_Camera::PARALLEL || projection == m3g_Camera::PERSPECTIVE) {
    const float fovy = floatIn();
    const float aspect = floatIn();
    const float nearPlane = floatIn();
    const float farPlane = floatIn();
    if (projection == m3g_Camera::PARALLEL)
      c->setParallel(fovy, aspect, nearPlane, farPlane);
    else
      c->setPerspective(fovy, aspect, nearPlane, farPlane);
  } else {
    // The size of an unknown projection is not known, so nothing more is read. The camera is still
    // stored, and readObject skips the rest.
    raiseIO();
  }
  com_store(out, c.get());
}

void LoaderState::readCompositingMode(m3g_Object3D** out) {
  com_Ref<m3g_CompositingMode> c(new m3g_CompositingMode());
  object3DPart(c.get(), true);
  c->setDepthTestEnable(booleanIn());
  c->setDepthWriteEnable(booleanIn());
  c->setColorWriteEnable(booleanIn());
  c->setAlphaWriteEnable(booleanIn());
  c->setBlending(byteIn());
  c->setAlphaThreshold(byteFraction(byteIn()));
  c->depthOffsetFactor = floatIn();
  c->depthOffsetUnits = floatIn();
  // The flag is not in the file but follows from the two values: the offset is on as soon as
  // either of them is not 0.
  if (c->depthOffsetFactor != 0.0f || c->depthOffsetUnits != 0.0f)
    c->flags |= m3g_CompositingMode::DepthOffsetOn;
  else
    c->flags &= ~m3g_CompositingMode::DepthOffsetOn;
  com_store(out, c.get());
}

void LoaderState::readFog(m3g_Object3D** out) {
  com_Ref<m3g_Fog> f(new m3g_Fog());
  object3DPart(f.get(), true);
  colorComponentsIn(f->color, false, 0);
  f->mode = byteIn();
  if (f->mode == m3g_Fog::EXPONENTIAL) {
    // Only the distances or the density are in the file, depending on the mode. For any other mode
    // nothing follows and both stay as constructed.
    f->density = floatIn();
  } else if (f->mode == m3g_Fog::LINEAR) {
    f->nearDistance = floatIn();
    f->farDistance = floatIn();
  }
  com_store(out, f.get());
}

void LoaderState::readPolygonMode(m3g_Object3D** out) {
  com_Ref<m3g_PolygonMode> p(new m3g_PolygonMode());
  object3DPart(p.get(), true);
  // The file holds the mode from 160 up, the flags hold it from 0: 162 gives 2 before the mask.
  // Below, a byte other than 164 or 169 just leaves its bit off, without an exception.
  uint8_t flags = static_cast<uint8_t>((byteIn() - 160) & m3g_PolygonMode::CullingBits);
  if (byteIn() == 164) flags |= m3g_PolygonMode::FlatShading;
  if (byteIn() == 169) flags |= m3g_PolygonMode::ClockwiseWinding;
  if (booleanIn()) flags |= m3g_PolygonMode::TwoSidedLighting;
  if (booleanIn()) flags |= m3g_PolygonMode::LocalCameraLighting;
  if (booleanIn()) flags |= m3g_PolygonMode::PerspectiveCorrection;
  p->flags = flags;
  com_store(out, p.get());
}

void LoaderState::readGroup(m3g_Object3D** out) {
  com_Ref<m3g_Group> g(new m3g_Group());
  groupPart(g.get());
  com_store(out, g.get());
}

void LoaderState::readTriangleStripArray(m3g_Object3D** out) {
  // The strip array is built from complete lists, so the user id waits in a local and there is no
  // object yet to attach tracks to.
  const int32_t userId = object3DPart(nullptr, false);
  com_Ref<m3g_TriangleStripArray> strips;
  const int32_t encoding = byteIn();
  com_Vector<int32_t> indices;
  int32_t first = 0;
  bool explicitIndices = false;
  int32_t width = 0;
  // Encodings 0, 1 and 2 give one first index as four, one or two bytes. 128, 129 and 130 announce
  // a list of indices of the same widths. An unknown one raises and is then treated as a first
  // index of 0.
  switch (encoding) {
    case 0: first = int32In(); break;
    case 1: first = byteIn(); break;
    case 2: first = uint16In(); break;
    case 128: width = 4; break;
    case 129: width = 1; break;
    case 130: width = 2; break;
    default: com_Exception::raise(com_Exception::IllegalArgumentException); break;
  }
  if (width != 0) {
    explicitIndices = true;
    const uint32_t count = uint32In();
    // Lists grow as their items arrive, so a count larger than the data
    // allocates no more than the data holds.
    if (fits(count, width)) {
      for (uint32_t i = 0; i < count && !m_atEnd; ++i)
        indices.append(width == 4 ? int32In() : (width == 1 ? byteIn() : uint16In()));
    }
  }
  const uint32_t stripCount = uint32In();
  com_Vector<int32_t> lengths;
  if (fits(stripCount, 4)) {
    for (uint32_t i = 0; i < stripCount && !m_atEnd; ++i) lengths.append(int32In());
  }
  // Decided by the encoding and not by the size of the list, since an explicit list may be empty.
  if (explicitIndices)
    strips = com_Ref<m3g_TriangleStripArray>(
        new m3g_TriangleStripArray(indices.data(), indices.size(), lengths.data(), lengths.size()));
  else
    strips = com_Ref<m3g_TriangleStripArray>(new m3g_TriangleStripArray(first, lengths.data(), lengths.size()));
  if (strips) strips->userId = userId;
  com_store(out, strips.get());
}

void LoaderState::readLight(m3g_Object3D** out) {
  com_Ref<m3g_Light> l(new m3g_Light());
  nodePart(l.get());
  l->constantAttenuation = fixedIn();
  l->linearAttenuation = fixedIn();
  l->quadraticAttenuation = fixedIn();
  colorComponentsIn(l->color, false, 255);
  l->mode = static_cast<uint8_t>(byteIn());
  l->intensity = floatIn();
  l->spotAngle = fixedIn();
  l->spotExponent = fixedIn();
  com_store(out, l.get());
}

void LoaderState::readMaterial(m3g_Object3D** out) {
  com_Ref<m3g_Material> m(new m3g_Material());
  object3DPart(m.get(), true);
  m->setColor(m3g_Material::AMBIENT, colorRGBIn());
  // Only the diffuse colour has an alpha byte, and it comes after the blue one. It goes to the
  // top: 10 20 30 and alpha 80, all hex, give 0x80102030. The other colours leave that byte 0.
  const int32_t rgb = colorRGBIn();
  m->setColor(m3g_Material::DIFFUSE,
              static_cast<int32_t>(static_cast<uint32_t>(rgb) | static_cast<uint32_t>(byteIn()) << 24));
  m->setColor(m3g_Material::EMISSIVE, colorRGBIn());
  m->setColor(m3g_Material::SPECULAR, colorRGBIn());
  m->shininess = fixedIn();
  m->vertexColorTracking = booleanIn() ? 1 : 0;
  com_store(out, m.get());
}

void LoaderState::readMesh(m3g_Object3D** out) {
  com_Ref<m3g_Mesh> mesh(new m3g_Mesh());
  com_Ref<m3g_VertexBuffer> buffer;
  meshPart(mesh.get(), buffer.slot());
  com_store(out, mesh.get());
}

void LoaderState::readMorphingMesh(m3g_Object3D** out) {
  com_Ref<m3g_MorphingMesh> mesh(new m3g_MorphingMesh());
  com_Ref<m3g_VertexBuffer> buffer;
  meshPart(mesh.get(), buffer.slot());
  const uint32_t count = uint32In();
  com_Vector<m3g_VertexBuffer*> targets;
  com_Vector<float> weights;
  // Four bytes of index and four of weight per target. Both lists grow together, so weight i
  // belongs to target i.
  if (fits(count, 8)) {
    for (uint32_t i = 0; i < count && !m_atEnd; ++i) {
      com_Ref<m3g_VertexBuffer> target;
      indexIn(target.slot());
      targets.append(target.get());
      weights.append(floatIn());
    }
  }
  mesh->setTargets(buffer.get(), targets.data(), targets.size());
  mesh->setWeights(weights.data(), weights.size());
  com_store(out, mesh.get());
}

void LoaderState::readSkinnedMesh(m3g_Object3D** out) {
  com_Ref<m3g_SkinnedMesh> mesh(new m3g_SkinnedMesh());
  com_Ref<m3g_VertexBuffer> buffer;
  meshPart(mesh.get(), buffer.slot());
  com_Ref<m3g_Group> skeleton;
  indexIn(skeleton.slot());
  if (skeleton && skeleton->parent != nullptr) {
    // The skeleton hangs below the mesh: it cannot stay in another group.
    com_Exception::raise(com_Exception::IllegalArgumentException);
  } else {
    // Must come before the bones are added below, which is done only if the mesh then has a
    // skeleton.
    mesh->setSkeleton(skeleton.get());
  }
  const uint32_t count = uint32In();
  com_Vector<m3g_Node*> bones;
  com_Vector<int32_t> triples;
  // Sixteen bytes per bone: its index and three integers.
  if (fits(count, 16)) {
    for (uint32_t i = 0; i < count && !m_atEnd; ++i) {
      com_Ref<m3g_Node> bone;
      indexIn(bone.slot());
      bones.append(bone.get());
      const int32_t firstVertex = int32In();
      const int32_t vertexCount = int32In();
      const int32_t weight = int32In();
      const int32_t triple[3] = {firstVertex, vertexCount, weight};
      // Kept flat, three numbers per bone, so those of bone i start at position 3 * i.
      triples.append(triple, 3);
    }
  }
  if (bones.size() > 0 && mesh->getSkeleton() != nullptr)
    mesh->addTransforms(bones.data(), triples.data(), bones.size());
  com_store(out, mesh.get());
}

void LoaderState::readTexture2D(m3g_Object3D** out) {
  com_Ref<m3g_Texture2D> t(new m3g_Texture2D());
  transformablePart(t.get());
  com_Ref<m3g_Image2D> image;
  indexIn(image.slot());
  t->initImage(image.get());
  colorComponentsIn(t->blendColor, false, 0);
  t->blending = static_cast<uint8_t>(byteIn());
  t->wrapS = static_cast<uint8_t>(byteIn());
  t->wrapT = static_cast<uint8_t>(byteIn());
  t->levelFilter = static_cast<uint8_t>(byteIn());
  t->imageFilter = static_cast<uint8_t>(byteIn());
  com_store(out, t.get());
}

void LoaderState::readKeyframeSequence(m3g_Object3D** out) {
  com_Ref<m3g_KeyframeSequence> probe(new m3g_KeyframeSequence());
  // The sequence is made once its sizes are known; the user id and tracks
  // wait in a placeholder until then.
  object3DPart(probe.get(), true);
  const int32_t interpolation = byteIn();
  const int32_t repeatMode = byteIn();
  const int32_t encoding = byteIn();
  const int32_t duration = int32In();
  const uint32_t validFirst = uint32In();
  const uint32_t validLast = uint32In();
  const uint32_t componentCount = uint32In();
  const uint32_t keyframeCount = uint32In();
  if (encoding < 0 || encoding > 2) {
    // The size of a value is unknown for other encodings. `out` is still null, so the slot stays
    // empty and readObject skips the rest.
    raiseIO();
    return;
  }
  // Encoding 0 stores whole floats; 1 and 2 store values of that many bytes, which are scaled
  // afterwards.
  const int32_t valueSize = encoding == 0 ? 4 : encoding;
  const int64_t perKeyframe = 4 + int64_t{componentCount} * valueSize;
  // Packed encodings start with one bias and one scale float per component. With encoding 2, 3
  // components and 10 keyframes, the data needs 24 + 10 * (4 + 6) = 124 bytes.
  const int64_t header = encoding == 0 ? 0 : int64_t{componentCount} * 8;
  // The order of the tests matters: both counts are limited before they enter the product, which
  // keeps it small. The component limit also guards the fixed arrays below.
  if (componentCount == 0 || componentCount > m3g_KeyframeSequence::MaxComponents || keyframeCount > 0xFFFF ||
      header + perKeyframe * keyframeCount > objectBytesLeft()) {
    com_Exception::raise(com_Exception::IllegalArgumentException);
    return;
  }
  com_Ref<m3g_KeyframeSequence> s;
  m3g_KeyframeSequence::create(static_cast<int32_t>(keyframeCount), static_cast<int32_t>(componentCount), interpolation,
                               s.slot());
  float bias[m3g_KeyframeSequence::MaxComponents];
  float scale[m3g_KeyframeSequence::MaxComponents];
  float values[m3g_KeyframeSequence::MaxComponents];
  const int32_t components = static_cast<int32_t>(componentCount);
  if (encoding != 0) {
    for (int32_t c = 0; c < components; ++c) bias[c] = floatIn();
    for (int32_t c = 0; c < components; ++c) scale[c] = floatIn();
  }
  for (uint32_t k = 0; k < keyframeCount && !m_atEnd; ++k) {
    const int32_t time = int32In();
    for (int32_t c = 0; c < components; ++c) {
      if (encoding == 0)
        values[c] = floatIn();
      else if (encoding == 1)
        values[c] = bias[c] + static_cast<float>(byteIn()) * scale[c] / 255.0f;
      else
        values[c] = bias[c] + static_cast<float>(uint16In()) * scale[c] / 65535.0f;
    }
    // Without a sequence the keyframes are still read, so that the object ends where its length
    // says.
    if (s) s->setKeyframe(static_cast<int32_t>(k), time, values, components);
  }
  if (!s) return;
  s->userId = probe->userId;
  const int32_t trackCount = probe->getAnimationTrackCount();
  // The tracks have to be carried over now, before the placeholder goes away on return.
  for (int32_t i = 0; i < trackCount; ++i) {
    com_Ref<m3g_AnimationTrack> track;
    probe->getAnimationTrack(i, track.slot());
    s->addAnimationTrack(track.get());
  }
  s->setRepeatMode(repeatMode);
  s->duration = duration;
  s->validFirst = static_cast<uint16_t>(validFirst);
  s->validLast = static_cast<uint16_t>(validLast);
  // Set after the direct writes to the duration and the valid range above.
  s->dirty = 1;
  com_store(out, s.get());
}

void LoaderState::readVertexArray(m3g_Object3D** out) {
  const int32_t userId = object3DPart(nullptr, false);
  const int32_t componentSize = byteIn();
  const int32_t componentCount = byteIn();
  const int32_t encoding = byteIn();
  const int32_t vertexCount = uint16In();
  if (encoding > 1) com_Exception::raise(com_Exception::IllegalArgumentException);
  // Cannot overflow: at most 65535 vertices times 255 components, and twice that in bytes.
  const int32_t n = vertexCount * componentCount;
  const int32_t width = componentSize == 1 ? 1 : 2;
  // The array is as large as its header says: a header the data cannot
  // fill makes no array at all.
  if (!fits(static_cast<uint32_t>(n), width)) return;
  com_Ref<m3g_VertexArray> array(new m3g_VertexArray(vertexCount, componentCount, componentSize));
  // A made array takes the values straight into its own block, decoded in
  // place; one the constructor refused still has its bytes read, into a
  // block of their own that is then dropped.
  const bool made = array->getVertexCount() == vertexCount && vertexCount > 0;
  com_Vector<uint8_t> spare;
  uint8_t* raw = nullptr;
  if (made)
    raw = static_cast<uint8_t*>(array->values);
  else if (spare.resize(n * width))
    raw = spare.data();
  if (raw != nullptr) {
    bytesIn(raw, n * width);
    if (width == 1) {
      if (encoding == 1) {
        // Encoding 1 stores differences, and the sum wraps at 8 bits: bytes 250 and 10 decode to
        // 250 and 4.
        uint8_t sum = 0;
        for (int32_t i = 0; i < n; ++i) raw[i] = sum = static_cast<uint8_t>(sum + raw[i]);
      }
    } else if (std::endian::native != std::endian::little || encoding == 1) {
      // The values are little-endian in the file; on a little-endian
      // machine plain values already are what they should be.
      auto* values = reinterpret_cast<int16_t*>(raw);
      uint16_t sum = 0;
      for (int32_t i = 0; i < n; ++i) {
        // Both bytes of a value are fetched before the same two bytes are overwritten, which is
        // what allows decoding in place. 0x34 0x12 gives 0x1234, and 0xFF 0xFF ends up as -1.
        const auto v = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        sum = encoding == 1 ? static_cast<uint16_t>(sum + v) : v;
        values[i] = static_cast<int16_t>(sum);
      }
    }
    if (made) array->markChanged();
  }
  array->userId = userId;
  com_store(out, array.get());
}

void LoaderState::readVertexBuffer(m3g_Object3D** out) {
  com_Ref<m3g_VertexBuffer> b(new m3g_VertexBuffer());
  object3DPart(b.get(), true);
  colorComponentsIn(b->defaultColor, true, 0);
  com_Ref<m3g_VertexArray> positions;
  indexIn(positions.slot());
  // Bias and scale are in the file even when there are no positions, so they are read before the
  // null test.
  float bias[3];
  for (float& v : bias) v = floatIn();
  const float scale = floatIn();
  if (positions) b->setPositions(positions.get(), scale, bias);
  com_Ref<m3g_VertexArray> normals;
  indexIn(normals.slot());
  if (normals) b->setNormals(normals.get());
  com_Ref<m3g_VertexArray> colors;
  indexIn(colors.slot());
  if (colors) b->setColors(colors.get());
  const uint32_t count = uint32In();
  // Twenty bytes per set: an index, three bias floats and a scale.
  if (fits(count, 20)) {
    for (uint32_t unit = 0; unit < count && !m_atEnd; ++unit) {
      com_Ref<m3g_VertexArray> coords;
      indexIn(coords.slot());
      float coordBias[3];
      for (float& v : coordBias) v = floatIn();
      const float coordScale = floatIn();
      if (!coords) {
        raiseIO();
        continue;
      }
      // Sets beyond the last unit are read in full and dropped, so the stream stays in step.
      if (unit < static_cast<uint32_t>(m3g_VertexBuffer::Units))
        b->setTexCoords(static_cast<int32_t>(unit), coords.get(), coordScale, coordBias);
    }
  }
  com_store(out, b.get());
}

void LoaderState::readWorld(m3g_Object3D** out) {
  com_Ref<m3g_World> w(new m3g_World());
  groupPart(w.get());
  com_Ref<m3g_Camera> camera;
  indexIn(camera.slot());
  if (camera) {
    // A camera that hangs elsewhere stays there: taking it would cut it
    // out of its own group.
    if (camera->parent == nullptr) w->addChild(camera.get());
    w->setActiveCamera(camera.get());
  }
  com_Ref<m3g_Background> background;
  indexIn(background.slot());
  w->setBackground(background.get());
  com_store(out, w.get());
}

}  // namespace

void m3g_Loader::loadFromString(const mid_String* name, com_RefArray** out) {
  com_clear(out);
  if (name == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  logName("M3G Loader :: loadFromString [ ", name, " ]...\n");
  {
    // Declared before the state, and so destroyed after it, because the state keeps a pointer to
    // it. The block ends both before the collection is asked for below.
    OpenFiles openFiles;
    LoaderState state(&openFiles, nullptr);
    state.loadNamed(const_cast<mid_String*>(name), out);
  }
  logName("M3G Loader :: loadFromString [ ", name, " ]...done\n");
  mid_System::gc();
}

void m3g_Loader::loadFromByteArray(com_ByteArray* array, int32_t offset, com_RefArray** out) {
  com_clear(out);
  if (array == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  // An offset equal to the length is refused as well, so an empty array always raises here.
  if (offset < 0 || offset >= array->length()) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    return;
  }
  com_LogStream::printf("M3G Loader :: loadFromByteArray [ %d, %d ]...\n", array->length(), offset);
  uint8_t bytes[12];
  for (int32_t i = 0; i < 12; ++i) bytes[i] = offset + i < array->length() ? (*array)[offset + i] : 0xFF;
  if (identify(bytes) == Kind::M3g) {
    com_Ref<mid_ByteArrayInputStream> stream(
        new mid_ByteArrayInputStream(array, offset + 12, array->length() - offset - 12));
    OpenFiles openFiles;
    LoaderState state(&openFiles, nullptr);
    // Goes past loadNamed, so the data has no name in the open list and no base for relative
    // references.
    if (stream) state.loadStream(stream.get(), out);
  }
  com_LogStream::printf("M3G Loader :: loadFromByteArray [ %d, %d ]...done\n", array->length(), offset);
}
