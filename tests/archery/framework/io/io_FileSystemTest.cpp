/*
 * Checks how io_FileSystem turns names into absolute paths and passes open requests down a stack
 * of mounted sources. The fixture writes real files into a scratch folder and creates the file
 * system; each test then sets the base directory and mounts what it needs. A request goes to the
 * source mounted last, which may hand it to its parent. The closing tests open files straight
 * through kwtvDirectorySource, without the stack.
 */
#include "io/io_FileSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FrameworkTest.h"
#include "ScratchFolder.h"
#include "common/com_Ref.h"
#include "io/io_FileStream.h"
#include "io/io_NativeFS.h"
#include "io/kwtvDirectorySource.h"

namespace {

namespace fs = std::filesystem;

// chars() is checked for null first, since a string must not be built from a null pointer even
// when the length is zero.
std::u16string text(const io_Path& path) {
  return std::u16string(path.chars() != nullptr ? path.chars() : u"", static_cast<std::size_t>(path.length()));
}

// Turns each byte into one 16-bit unit, which is right for ASCII names only.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A source that knows one name and reports what it was asked.
class OneFileSource : public io_FileSource {
 public:
  explicit OneFileSource(const char* name, const fs::path& file) : m_name(name), m_file(file) {}

  // Serves its one name from the backing file and leaves other names to the parent. With no parent
  // it clears the output, so a stream from an earlier open does not pass for a result.
  void open(io_FileStream** out, io_Path& path) override {
    // Recorded before the name is compared, so names handed down to the parent are seen too.
    asked = text(path);
    if (asked == widen(m_name)) {
      const std::u16string wide = widen(m_file.string());
      kwtvDirectorySource::open(out, wide.c_str());
      return;
    }
    if (parent() != nullptr)
      parent()->open(out, path);
    else
      com_clear(out);
  }
  bool exists(io_Path&) override { return true; }

  std::u16string asked;

 private:
  std::string m_name;
  fs::path m_file;
};

std::string readAll(io_FileStream* stream) {
  std::string bytes(static_cast<std::size_t>(stream->length()), '\0');
  const int32_t n = stream->read(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Cuts the buffer to the bytes really read; this relies on one read call delivering the whole
  // file.
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

// The files are written before the file system is created, and the file system is destroyed before
// the base fixture is torn down.
class FileSystem : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "lang_en.res") << "native bytes";
    std::ofstream(dir / "zipped.bin") << "from the upper source";
    io_FileSystem::create();
    fileSystem = io_FileSystem::get();
  }
  void TearDown() override {
    io_FileSystem::destroy();
    FrameworkTest::TearDown();
  }

  void setBase(const std::string& base) {
    io_Path path(base.c_str());
    fileSystem->setBaseDirectory(path);
  }

  // Must stay declared before dir, which is initialised from it.
  const test_scratch::Folder folder{"archery_fs"};
  const fs::path dir = folder.path();
  io_FileSystem* fileSystem = nullptr;
};

TEST_F(FileSystem, NamesWithAndWithoutLeadingSlashResolveAlike) {
  setBase("/app/data");
  EXPECT_EQ(text(fileSystem->getBaseDirectory()), u"/app/data");
  io_Path plain("lang_en.res");
  io_Path slashed("/lang_en.res");
  fileSystem->makeAbsolute(plain);
  fileSystem->makeAbsolute(slashed);
  EXPECT_EQ(text(plain), u"/app/data/lang_en.res");
  EXPECT_EQ(text(slashed), u"/app/data/lang_en.res");
}

TEST_F(FileSystem, BaseDirectoryIsNormalisedAndAbsolutePathsReplaceIt) {
  setBase("/app/bin/../data/");
  EXPECT_EQ(text(fileSystem->getBaseDirectory()), u"/app/data");
  // A relative base is joined to the current one, while a path with a drive, as below, replaces
  // it.
  setBase("levels");
  EXPECT_EQ(text(fileSystem->getBaseDirectory()), u"/app/data/levels");
  setBase("C:\\game\\data");
  EXPECT_EQ(text(fileSystem->getBaseDirectory()), u"C:/game/data");
  io_Path drive("D:/x/./y");
  fileSystem->makeAbsolute(drive);
  EXPECT_EQ(text(drive), u"D:/x/y");
}

TEST_F(FileSystem, OpensNothingWithoutAMountedSource) {
  setBase((dir / "data").string());
  com_Ref<io_FileStream> stream;
  fileSystem->open(stream.slot(), io_Path("lang_en.res"));
  EXPECT_FALSE(stream);
}

TEST_F(FileSystem, NativeSourceOpensFilesUnderTheBaseDirectory) {
  setBase((dir / "data").string());
  fileSystem->mountNative();
  com_Ref<io_FileStream> stream;
  fileSystem->open(stream.slot(), io_Path("/lang_en.res"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(readAll(stream.get()), "native bytes");
  // The slot still holds the stream from before, so a failed open has to clear it.
  fileSystem->open(stream.slot(), io_Path("missing.res"));
  EXPECT_FALSE(stream);
}

TEST_F(FileSystem, UpperSourceIsAskedFirstAndHandsOtherNamesDown) {
  setBase((dir / "data").string());
  fileSystem->mountNative();
  // Sources are asked with absolute paths, so the upper source must know the full name. No such
  // file exists under data; its bytes come from the folder above.
  const std::string zipName = (dir / "data" / "zipped.bin").string();
  com_Ref<OneFileSource> upper(new OneFileSource(zipName.c_str(), dir / "zipped.bin"));
  fileSystem->mount(upper.get());
  EXPECT_EQ(fileSystem->mountCount(), 2);

  com_Ref<io_FileStream> stream;
  fileSystem->open(stream.slot(), io_Path("zipped.bin"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(readAll(stream.get()), "from the upper source");

  fileSystem->open(stream.slot(), io_Path("lang_en.res"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(readAll(stream.get()), "native bytes");
  EXPECT_EQ(upper->asked, widen((dir / "data" / "lang_en.res").string()));

  fileSystem->unmount();
  EXPECT_EQ(fileSystem->mountCount(), 1);
  // With the upper source gone only the native one is asked, and it has no such file.
  fileSystem->open(stream.slot(), io_Path("zipped.bin"));
  EXPECT_FALSE(stream);
}

TEST_F(FileSystem, PlatformStreamSeeksAndTells) {
  const std::u16string path = widen((dir / "data" / "lang_en.res").string());
  com_Ref<io_FileStream> stream;
  kwtvDirectorySource::open(stream.slot(), path.c_str());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->length(), 12);
  EXPECT_TRUE(stream->seek(7, 0));
  EXPECT_EQ(stream->tell(), 7);
  // Moves back from 7 to 5, so the read of 8 gets the 12 - 5 = 7 bytes left. The zeroed buffer
  // supplies the terminator for the string comparison.
  EXPECT_TRUE(stream->seek(-2, 1));
  char bytes[8] = {};
  EXPECT_EQ(stream->read(bytes, 8), 7);
  EXPECT_STREQ(bytes, "e bytes");
  EXPECT_EQ(stream->length(), 12);
  EXPECT_EQ(stream->read(bytes, 8), 0);
}

TEST_F(FileSystem, PlatformRefusesPathsLongerThanItsBuffer) {
  std::u16string tooLong(kwtvDirectorySource::MaxPathLength + 1, u'a');
  tooLong[0] = u'/';
  com_Ref<io_FileStream> stream;
  kwtvDirectorySource::open(stream.slot(), tooLong.c_str());
  EXPECT_FALSE(stream);
}

}  // namespace
