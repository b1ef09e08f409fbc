// The engine's door to its data files: scenes, shaders and the byte
// sources every other data file is read through. A loader keeps no state
// and no cache: each call opens its own source and reader and releases
// them before it returns.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <cstdio>

#include "ozm_Vector.h"
#include "qv_MemoryObject.h"
#include "qv_MemoryObjectBase.h"

namespace qv {

class FragmentShaderImpl;
class ImageBaseImpl;
class ImageCubeImpl;
class RasterFontImpl;
class SceneImpl;
class SerializerImpl;
class ShaderProgramImpl;
class VertexShaderImpl;

// A source of bytes.
class IDataProvider : public MemoryObject {
 public:
  // Copies up to `length` bytes into the buffer; 0 at the end of the data.
  virtual int32_t read(void* buffer, int32_t length) = 0;
  // The total size in bytes, or -1 when the source cannot tell.
  virtual int64_t size() = 0;
};

// A data provider on an open platform file, closed with the provider.
class FileDataProviderImpl : public IDataProvider {
 public:
  // Takes the file (may be null: then it reads nothing and has size 0).
  explicit FileDataProviderImpl(FILE* file) : m_file(file) {}
  ~FileDataProviderImpl() override;
  int32_t read(void* buffer, int32_t length) override;
  int64_t size() override;

 private:
  FILE* m_file;
};

class StorageImpl : public MemoryObject {
 public:
  // A new loader each call (not a singleton).
  static boost::intrusive_ptr<StorageImpl> instance();

  // Opens the file for binary reading; a file that does not open is
  // logged and refused (type 8).
  virtual boost::intrusive_ptr<IDataProvider> openDataSource(const char* path);

  // The file's first root when it is a world, else null (also for a file
  // without roots, or an image).
  boost::intrusive_ptr<SceneImpl> getScene(const char* path);

  // The first root of an image file (a scene file is refused, type 8)
  // when it is an image, else null. With `noMipmaps` the image gets the
  // no-mipmaps format flag.
  boost::intrusive_ptr<ImageBaseImpl> getImage(const char* path, bool noMipmaps);

  // A cube image from a description file whose first six lines name the
  // face images +X, -X, +Y, -Y, +Z, -Z (relative names are taken from the
  // description's folder). An empty line is refused (type 8, "Error
  // reading cubemap config file"); a face that is no bitmap (type 6) or
  // differs from the first face (type 2) is refused by the cube.
  boost::intrusive_ptr<ImageCubeImpl> getImageCube(const char* path, bool noMipmaps);

  // The first root of an .rf2 file when it is a raster font, else null.
  boost::intrusive_ptr<RasterFontImpl> getRasterFont(const char* path);

  boost::intrusive_ptr<VertexShaderImpl> getVertexShader(const char* path);
  boost::intrusive_ptr<FragmentShaderImpl> getFragmentShader(const char* path);
  boost::intrusive_ptr<ShaderProgramImpl> getShaderProgram(const char* vertexPath, const char* fragmentPath);

  // The whole file; an empty file leaves the vector unchanged.
  void readFull(ozm_Vector<uint8_t>& bytes, const char* path);

  // Feeds a reader the whole of a source: a file of at most 4 MiB whose
  // size is known in one read, parsed in place; larger files in 4 MiB
  // pieces, sources of unknown size in 64 KiB pieces. An empty source
  // leaves the reader unstarted, without roots.
  // References to other files are loaded with readers of their own and
  // taken over; a file that refers back to one being loaded is refused
  // (type 8) rather than loaded again without end.
  void getSceneInternal(SerializerImpl& reader, IDataProvider& provider, const char* path);

 private:
  // The files being loaded, innermost first.
  struct LoadChain {
    const char* path;
    const LoadChain* outer;
    int32_t depth;
  };
  void feedReader(SerializerImpl& reader, IDataProvider& provider, const char* path, const LoadChain* outer);
  void loadExternalReference(SerializerImpl& reader, const char* path, const LoadChain& chain);
};

// The file a reference names, relative to the referring file: the
// referring path's folder (up to its last "/", or else its last "\")
// followed by the name; the name alone when the path has neither. Out of
// memory is type 1.
void convertXrefPath(ozm_BasicString<char>& result, const char* name, const char* referringPath);

}  // namespace qv
