/*
 * Runs file streams and resource lookup against an in-memory file system mounted in place of the
 * disk. Opening a file loads it whole, and the reads are then served from memory. Missing files
 * give a plain failure, whereas a null resource name raises.
 */
#include "midp/mid_FileInputStream.h"

#include <gtest/gtest.h>

#include <string>

#include "FrameworkTest.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "midp/mid_Class.h"
#include "support/MemoryFiles.h"

namespace {

class FileInputStream : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    source = archery_test::mountDataFolder();
    source->put("/data/scene.m3g", std::string("\x01\x02\xff", 3));
    source->put("/data/sub/empty.bin", "");
    // Lies outside the data folder, so a name that climbs out of the folder would find a real file
    // and fail the test.
    source->put("/secret.bin", "outside");
  }
  void TearDown() override {
    // The file system set up for this test is taken down before the base class cleans up, so the
    // next test mounts a new one.
    io_FileSystem::destroy();
    FrameworkTest::TearDown();
  }

  // Looks the name up through a class object, as a program would, and returns an empty reference
  // if there is no stream.
  com_Ref<mid_InputStream> resource(const char16_t* name) {
    mid_Class type(mid_FileInputStream::getClassInfo());
    com_Ref<mid_InputStream> stream;
    type.getResourceAsStream(stream.slot(), makeString(name).get());
    return stream;
  }

  com_Ref<archery_test::MemorySource> source;
};

TEST_F(FileInputStream, OpenReadsTheWholeFileAndServesItFromMemory) {
  com_Ref<mid_FileInputStream> stream(new mid_FileInputStream());
  ASSERT_TRUE(stream->open(makeString(u"scene.m3g").get()));
  EXPECT_EQ(stream->available(), 3);
  EXPECT_EQ(stream->read(), 1);
  EXPECT_EQ(stream->read(), 2);
  // The byte 0xFF must come back as 255, since a sign-extended -1 would be mistaken for the end.
  EXPECT_EQ(stream->read(), 255);
  EXPECT_EQ(stream->read(), -1);
  EXPECT_EQ(stream->available(), 0);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(FileInputStream, MissingFileFailsWithoutRaising) {
  com_Ref<mid_FileInputStream> stream(new mid_FileInputStream());
  EXPECT_FALSE(stream->open(makeString(u"/nothing.m3g").get()));
  EXPECT_FALSE(stream->open(nullptr));
  // A stream whose open failed still answers reads, as if it were at its end.
  EXPECT_EQ(stream->read(), -1);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(FileInputStream, ClassRecordSitsOnTheByteArrayStream) {
  com_Ref<mid_FileInputStream> stream(new mid_FileInputStream());
  EXPECT_STREQ(stream->getClass()->name, "mid_FileInputStream");
  EXPECT_TRUE(com_isInstance<mid_ByteArrayInputStream>(stream.get()));
}

// Names work with or without a leading slash. One with a ".." step is refused even if it would end
// inside the folder, as /sub/../scene.m3g does, and a backslash is no way round that. An empty
// file still yields a stream, with 0 bytes available.
TEST_F(FileInputStream, ResourcesResolveInsideTheDataFolder) {
  struct Case {
    const char16_t* name;
    int available;  // -1: no stream
  };
  const Case cases[] = {
      {u"/scene.m3g", 3},     {u"scene.m3g", 3},        {u"/sub/empty.bin", 0}, {u"/sub/../scene.m3g", -1},
      {u"../secret.bin", -1}, {u"/..\\secret.bin", -1}, {u"/missing.m3g", -1},  {u"/sub/..x/../a", -1},
  };
  for (const Case& c : cases) {
    com_Ref<mid_InputStream> stream = resource(c.name);
    const std::u16string name(c.name);
    // The table's names are plain ASCII, so narrowing them for the trace loses nothing.
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    if (c.available < 0) {
      EXPECT_FALSE(stream);
    } else {
      ASSERT_TRUE(stream);
      EXPECT_EQ(stream->available(), c.available);
    }
  }
  EXPECT_EQ(pendingName(), "");
}

TEST_F(FileInputStream, NullResourceNameRaisesNullPointer) {
  mid_Class type(mid_FileInputStream::getClassInfo());
  com_Ref<mid_InputStream> stream;
  type.getResourceAsStream(stream.slot(), nullptr);
  EXPECT_FALSE(stream);
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
}

}  // namespace
