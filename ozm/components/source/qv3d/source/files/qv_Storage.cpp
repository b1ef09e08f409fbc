/*
 * Loads scenes, images, fonts, cube maps and shaders from files. For the first three, a path is
 * opened as a data provider, its bytes are fed in chunks to a reader, and the reader's first root
 * is returned if it has the wanted class. When the reader stops at an external reference, the
 * named file is loaded through the same feeding loop by a second reader, whose objects the first
 * takes over before it goes on. Cube maps load six images this way, while shader sources are read
 * whole without a reader. A file that cannot be opened throws, whereas a missing or unsuitable
 * root gives null.
 */
#include "qv_Storage.h"

#include <cstring>
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "pl_FileIOStd.h"

#include "core/qv_Throw.h"
#include "qv_Bitmap.h"
#include "qv_FragmentShader.h"
#include "qv_ImageBase.h"
#include "qv_ImageCube.h"
#include "qv_RasterFont.h"
#include "qv_Scene.h"
#include "qv_Serializer.h"
#include "qv_ShaderProgram.h"
#include "qv_VertexShader.h"

namespace qv {

namespace {

// Used when the provider reports a negative size, and as the growth step in readFull.
constexpr int32_t kUnknownSizeChunk = 65536;
constexpr int32_t kLargestChunk = 4194304;

// A size of 1000 gives 1000, one of 10000000 is capped at 4194304, and -1 gives 65536. A size of 0
// would give an empty chunk, so both callers return before asking.
int32_t chunkSizeFor(int64_t size) {
  if (size < 0) return kUnknownSizeChunk;
  return size < kLargestChunk ? int32_t(size) : kLargestChunk;
}

}  // namespace

// ---- file data provider ----------------------------------------------------------------

FileDataProviderImpl::~FileDataProviderImpl() {
  // The provider owns the file handle it was made with.
  if (m_file != nullptr) ozm_pl_fclose(m_file);
}

int32_t FileDataProviderImpl::read(void* buffer, int32_t length) {
  if (m_file == nullptr || length <= 0) return 0;
  return int32_t(ozm_pl_fread(buffer, 1, length, m_file));
}

// Without a file the size is 0, which feedReader and readFull take as nothing to read.
int64_t FileDataProviderImpl::size() { return m_file != nullptr ? ozm_pl_fsize(m_file) : 0; }

// ---- loader -----------------------------------------------------------------------------

boost::intrusive_ptr<StorageImpl> StorageImpl::instance() { return makeObject<StorageImpl>(); }

boost::intrusive_ptr<IDataProvider> StorageImpl::openDataSource(const char* path) {
  // A null path is logged as text, since a null must not be passed for %s.
  const char* shown = path != nullptr ? path : "(null)";
  ozm_log_internal(2, "FileDataProviderImpl: opening '%s'\n", shown);
  FILE* file = path != nullptr ? ozm_pl_fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    ozm_log_internal(0, "FileDataProviderImpl: failed to open file '%s'\n", shown);
    fail(KW_OZM_EXCEPTION_IO, atPlace(), __FILE__, __LINE__);
  }
  boost::intrusive_ptr<FileDataProviderImpl> provider;
  // Until the provider exists nothing else would close the file; after that its destructor does.
  try {
    provider = makeObject<FileDataProviderImpl>(file);
  } catch (...) {
    ozm_pl_fclose(file);
    throw;
  }
  return provider;
}

// Puts name into the folder of the referring file: "b.x" named from "dir/a.x" becomes "dir/b.x". A
// backslash counts as separator only if the path has no slash, and without either the result is
// name alone. referringPath must not be null.
void convertXrefPath(ozm_BasicString<char>& result, const char* name, const char* referringPath) {
  result.clear();
  const char* folderEnd = std::strrchr(referringPath, '/');
  if (folderEnd == nullptr) folderEnd = std::strrchr(referringPath, '\\');
  const int32_t folderLength = folderEnd != nullptr ? int32_t(folderEnd - referringPath) + 1 : 0;
  QV_REQUIRE(result.append(referringPath, folderLength) && result.append(name, -1), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!ptr"));
}

namespace {

// Deeper chains than this are taken for cycles through differently
// written names of the same file.
constexpr int32_t kMaxReferenceDepth = 32;

}  // namespace

void StorageImpl::getSceneInternal(SerializerImpl& reader, IDataProvider& provider, const char* path) {
  feedReader(reader, provider, path, nullptr);
}

// Loads the file that reader stopped at into a reader of its own, then passes the objects over. It
// recurses through feedReader if that file names others.
void StorageImpl::loadExternalReference(SerializerImpl& reader, const char* path, const LoadChain& chain) {
  const char* name = reader.getXrefURL();
  ozm_BasicString<char> resolved;
  // An empty name, one starting with a slash, or one without a referring path is used as it
  // stands.
  if (path != nullptr && name[0] != 0 && name[0] != '/') {
    convertXrefPath(resolved, name, path);
  } else {
    QV_REQUIRE(resolved.append(name, -1), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  }
  // Points into resolved, which must stay unchanged until feedReader returns, because the new
  // chain link keeps this pointer.
  const char* target = resolved.c_str();
  // Walks from the current file out to the first one and refuses a target already being loaded, so
  // a file that names itself or one of its referrers ends in an exception. The same file may still
  // be named twice side by side.
  for (const LoadChain* link = &chain; link != nullptr; link = link->outer)
    QV_REQUIRE(link->path == nullptr || std::strcmp(link->path, target) != 0, KW_OZM_EXCEPTION_IO, atPlace());
  // The first file has depth 0, so a file at depth 32 can be loaded but can name no further one.
  QV_REQUIRE(chain.depth < kMaxReferenceDepth, KW_OZM_EXCEPTION_IO, atPlace());
  boost::intrusive_ptr<IDataProvider> provider = openDataSource(target);
  boost::intrusive_ptr<SerializerImpl> referenced = makeObject<SerializerImpl>();
  // Must be set before feeding starts, as the image is read during the feed.
  if (reader.getXrefKind() == 1) referenced->setLoadImageMode((reader.getXrefImageFlags() & 0x8000u) != 0);
  feedReader(*referenced, *provider, target, &chain);
  reader.resolveXrefs(*referenced);
}

// Drives one reader from start to finish. It calls loadExternalReference, which calls back here
// for the nested file, so each level has its own buffer and chain link on the stack.
void StorageImpl::feedReader(SerializerImpl& reader, IDataProvider& provider, const char* path,
                             const LoadChain* outer) {
  const LoadChain chain = {path, outer, outer != nullptr ? outer->depth + 1 : 0};
  const int64_t size = provider.size();
  // An empty file leaves the reader without having been started; the public getters then find no
  // root and return null.
  if (size == 0) return;
  const int32_t chunk = chunkSizeFor(size);
  // Held until finish has returned: a file read whole is parsed in place.
  ozm_Vector<uint8_t> buffer;
  QV_REQUIRE(buffer.resize(chunk, 0), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!buff.resize(size)"));
  reader.start(chunk, nullptr, path);
  for (;;) {
    int32_t got = provider.read(buffer.data(), chunk);
    if (got <= 0) break;
    // One read that covers the whole file goes to receiveFull. A file of 10000000 bytes arrives as
    // two chunks of 4194304 and one of 1611392 through receive, as does data of unknown size.
    int32_t result = int64_t(got) == size ? reader.receiveFull(buffer.data(), got) : reader.receive(buffer.data(), got);
    // The reader stops at each reference and is resumed with no new bytes, so that it parses on in
    // what it already has. That may bring it to another reference, hence the loop.
    while (result == SerializerImpl::EXTERNAL_REFERENCE) {
      loadExternalReference(reader, path, chain);
      result = reader.receive(nullptr, 0);
    }
    // A result other than NEED_MORE ends the feed even if the file has bytes left.
    if (result != SerializerImpl::NEED_MORE) break;
  }
  reader.finish();
}

boost::intrusive_ptr<SceneImpl> StorageImpl::getScene(const char* path) {
  boost::intrusive_ptr<IDataProvider> provider = openDataSource(path);
  boost::intrusive_ptr<SerializerImpl> reader = makeObject<SerializerImpl>();
  getSceneInternal(*reader, *provider, path);
  if (reader->getNumRoots() == 0) return nullptr;
  boost::intrusive_ptr<QVBaseImpl> root = reader->getRoot(0);
  // The class is checked first because static_cast does no check of its own.
  if (!isOfClass(root->getO3DType(), O3D_Scene)) return nullptr;
  return boost::intrusive_ptr<SceneImpl>(static_cast<SceneImpl*>(root.get()));
}

boost::intrusive_ptr<ImageBaseImpl> StorageImpl::getImage(const char* path, bool noMipmaps) {
  boost::intrusive_ptr<IDataProvider> provider = openDataSource(path);
  boost::intrusive_ptr<SerializerImpl> reader = makeObject<SerializerImpl>();
  reader->setLoadImageMode(noMipmaps);
  getSceneInternal(*reader, *provider, path);
  if (reader->getNumRoots() == 0) return nullptr;
  boost::intrusive_ptr<QVBaseImpl> root = reader->getRoot(0);
  if (!isOfClass(root->getO3DType(), O3D_ImageBase)) return nullptr;
  return boost::intrusive_ptr<ImageBaseImpl>(static_cast<ImageBaseImpl*>(root.get()));
}

boost::intrusive_ptr<RasterFontImpl> StorageImpl::getRasterFont(const char* path) {
  boost::intrusive_ptr<IDataProvider> provider = openDataSource(path);
  boost::intrusive_ptr<SerializerImpl> reader = makeObject<SerializerImpl>();
  getSceneInternal(*reader, *provider, path);
  if (reader->getNumRoots() == 0) return nullptr;
  boost::intrusive_ptr<QVBaseImpl> root = reader->getRoot(0);
  if (!isOfClass(root->getO3DType(), O3D_RasterFont)) return nullptr;
  return boost::intrusive_ptr<RasterFontImpl>(static_cast<RasterFontImpl*>(root.get()));
}

// Reads a text file with one image path per line, six lines in the order of the cube's faces from
// POSITIVE_X on. Relative paths are resolved against the folder of that file.
boost::intrusive_ptr<ImageCubeImpl> StorageImpl::getImageCube(const char* path, bool noMipmaps) {
  boost::intrusive_ptr<IDataProvider> provider = openDataSource(path);
  boost::intrusive_ptr<BitmapImpl> faces[6];
  for (int32_t face = 0; face < 6; ++face) {
    // One byte per read: the description is a few short lines. A line
    // holds at most 255 characters; the 256th byte is dropped and the
    // bytes after it begin the next line.
    char line[256];
    int32_t length = 0;
    for (;;) {
      uint8_t byte = 0;
      // The end of the data closes a line just as a newline does, so the sixth line needs none.
      // Carriage returns are dropped to accept both line endings.
      if (provider->read(&byte, 1) != 1 || byte == '\n') break;
      if (length == 255) break;
      if (byte != '\r') line[length++] = char(byte);
    }
    line[length] = 0;
    // An empty line is refused too, as is a file with fewer than six lines.
    QV_REQUIRE(length > 0, KW_OZM_EXCEPTION_IO, withMessage("Error reading cubemap config file"));
    ozm_log_internal(2, "Reading image #%d: %s\n", face, line);
    ozm_BasicString<char> name;
    if (line[0] != '/') {
      convertXrefPath(name, line, path);
    } else {
      QV_REQUIRE(name.append(line, length), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
    }
    boost::intrusive_ptr<ImageBaseImpl> image = getImage(name.c_str(), noMipmaps);
    if (image && isOfClass(image->getO3DType(), O3D_Bitmap)) faces[face] = static_cast<BitmapImpl*>(image.get());
  }
  // The first face gives the cube its format and width, so it must have loaded as a bitmap.
  QV_REQUIRE(faces[0], KW_OZM_EXCEPTION_NULL_POINTER, withMessage("Image is NULL"));
  boost::intrusive_ptr<ImageCubeImpl> cube = makeObject<ImageCubeImpl>(faces[0]->getFormat(), faces[0]->getWidth());
  for (int32_t face = 0; face < 6; ++face) cube->set(ImageCubeImpl::POSITIVE_X + face, faces[face]);
  return cube;
}

// Reads a file to its end into bytes and trims them to the length received. With a size of 0 bytes
// is left as it came.
void StorageImpl::readFull(ozm_Vector<uint8_t>& bytes, const char* path) {
  boost::intrusive_ptr<IDataProvider> provider = openDataSource(path);
  const int64_t size = provider->size();
  if (size == 0) return;
  int64_t target = chunkSizeFor(size);
  int64_t got = 0;
  for (;;) {
    // The target is 64 bits wide, so growing past INT32_MAX is caught here and not wrapped.
    QV_REQUIRE(target <= INT32_MAX && bytes.resize(int32_t(target), 0), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("!dest.resize(bufSize)"));
    int32_t asked = int32_t(target - got);
    int32_t read = provider->read(bytes.data() + got, asked);
    if (read > 0) got += read;
    // Stops at the known size or at a short read, which is how data of unknown size ends.
    // Otherwise the buffer grows by 65536: a file of 5000000 bytes starts with 4194304 and goes on
    // with 4259840.
    if (got == size || read < asked) break;
    target += kUnknownSizeChunk;
  }
  bytes.resize(int32_t(got));
}

boost::intrusive_ptr<VertexShaderImpl> StorageImpl::getVertexShader(const char* path) {
  ozm_Vector<uint8_t> bytes;
  readFull(bytes, path);
  // The length is passed along because the bytes have no terminating zero of their own.
  ozm_BasicString<char> source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return makeObject<VertexShaderImpl>(source);
}

boost::intrusive_ptr<FragmentShaderImpl> StorageImpl::getFragmentShader(const char* path) {
  ozm_Vector<uint8_t> bytes;
  readFull(bytes, path);
  ozm_BasicString<char> source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return makeObject<FragmentShaderImpl>(source);
}

boost::intrusive_ptr<ShaderProgramImpl> StorageImpl::getShaderProgram(const char* vertexPath,
                                                                      const char* fragmentPath) {
  // Both sources are loaded before the program is made, so a file that fails to open throws and
  // leaves no half-built program.
  boost::intrusive_ptr<VertexShaderImpl> vertexShader = getVertexShader(vertexPath);
  boost::intrusive_ptr<FragmentShaderImpl> fragmentShader = getFragmentShader(fragmentPath);
  return makeObject<ShaderProgramImpl>(vertexShader, fragmentShader);
}

}  // namespace qv
