/*
 * Exercises the chain from a text level description to a checked binary image, and on to the
 * findings about its content. Descriptions go through write(), which yields the bytes plus the
 * offset of each labelled record. Those bytes are then loaded, either as a memory file or through
 * the Loaded holder, and the typed accessors are compared with what the text said. The refusal
 * tests overwrite single words at known offsets and look for the reason in
 * ap_LevelData::lastError(), which is static state and so has to be read before another load. The
 * last part passes written images to verifyLevel() and compares its findings exactly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "LevelVerifier.h"
#include "LevelWriter.h"
#include "ap_LevelData.h"
#include "io/io_FileSystem.h"
#include "support/MemoryFiles.h"

namespace {

// Binary mode keeps line endings as they are on disk. A path that cannot be opened gives an empty
// string rather than an error, so a wrong data folder shows up later, as a failure of the writer
// or of a test.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Building a string from a null pointer is undefined, so null becomes the visible text "(null)". A
// comparison with an absent name then fails with a readable message instead of crashing.
std::u16string text(const char16_t* s) { return s != nullptr ? std::u16string(s) : std::u16string(u"(null)"); }

// Compiles a description into an image. EXPECT is used because the ASSERT macros cannot return
// from a function with a result; after a failed write the test therefore carries on with whatever
// the writer left in the image.
levelwriter::LevelImage write(const std::string& description) {
  levelwriter::LevelImage image;
  std::string error;
  EXPECT_TRUE(levelwriter::writeLevel(description, &image, &error)) << error;
  return image;
}

// Stores a word low byte first, whatever the host's byte order: -8 becomes F8 FF FF FF. The cast
// to unsigned makes the shifts well defined for negative values. Nothing checks the range, so four
// bytes must exist from `at` onwards.
void putWord(std::vector<uint8_t>& bytes, int32_t at, int32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(at + i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// A checked image of the bytes, freed with the holder.
struct Loaded {
  // The level pointer is kept even when check() refuses the image, because several tests go on to
  // use the accessors of an unchecked level. Only `ok` tells the two states apart.
  explicit Loaded(const std::vector<uint8_t>& bytes)
      : level(ap_LevelData::fromBytes(bytes.data(), static_cast<int32_t>(bytes.size()))) {
    ok = level != nullptr && level->check();
  }
  ~Loaded() { ap_LevelData::free(level); }
  // Owned by the holder and released in its destructor. Use holders as locals and do not copy
  // them, since a copy would release the same level a second time.
  ap_LevelData* level;
  bool ok = false;
};

// The macro must expand to a string literal, as it is joined to the file name by literal
// concatenation. The constant stands above the verifier table that uses it, so it is initialised
// first.
const std::string SampleLevel = readText(MOLVANE_DATA_TEXT "/l0.txt");

// Gives a test an in-memory data folder: a file put as "/data/x" is opened by the level code as
// "/x".
class LevelFileTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    source = archery_test::mountDataFolder();
  }
  // Undoes SetUp in reverse: the test's reference to the source goes first, then the file system,
  // and the base fixture last.
  void TearDown() override {
    source.reset();
    io_FileSystem::destroy();
    FrameworkTest::TearDown();
  }
  com_Ref<archery_test::MemorySource> source;
};

// Looks at the raw read() step apart from load(). Both lengths land in a 12 byte block, with 4 or
// 3 cleared bytes after the file's own. read() accepts such a short file, while load() also wants
// a complete root record and returns null.
TEST_F(LevelFileTest, EightAndNineByteFilesAreReadIntoTwelveByteBlocks) {
  for (int n : {8, 9}) {
    SCOPED_TRACE(n);
    const std::string bytes = std::string("ABCDEFGHI").substr(0, static_cast<std::size_t>(n));
    source->put("/data/short.bin", bytes);
    ap_LevelData* level = ap_LevelData::read(makeString(u"/short.bin").get());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->blockSize(), 12);
    EXPECT_EQ(level->fileLength(), n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(level->bytes()), static_cast<std::size_t>(n)), bytes);
    for (int i = n; i < 12; ++i) EXPECT_EQ(level->bytes()[i], 0) << "cleared past the file: " << i;
    ap_LevelData::free(level);
    // Too short for the root record: refused as a whole.
    EXPECT_EQ(ap_LevelData::load(u"/short.bin"), nullptr);
    EXPECT_NE(std::string(ap_LevelData::lastError()).find("shorter than its root"), std::string::npos)
        << ap_LevelData::lastError();
  }
  // The size is the next multiple of four strictly above the length, so 12 gives 16 and not 12,
  // and even an empty file gets 4. At least one byte is thus left over behind the file's contents.
  EXPECT_EQ(ap_LevelData::blockSizeFor(0), 4);
  EXPECT_EQ(ap_LevelData::blockSizeFor(11), 12);
  EXPECT_EQ(ap_LevelData::blockSizeFor(12), 16);
}

TEST_F(LevelFileTest, AMissingFileGivesNoLevel) {
  EXPECT_EQ(ap_LevelData::load(u"/l9.bin"), nullptr);
  // Freeing null has to be allowed, because callers may pass on the result of a failed load; the
  // Loaded destructor does so without a test of its own.
  ap_LevelData::free(nullptr);
}

// Walks the sample from the root record down to the script. Fields are read by named accessor or,
// through word(), by their byte offset in the record, so this test also pins the file layout. The
// counts are asserted before the first element is used, which stops the test early if a list came
// out empty.
TEST_F(LevelFileTest, TheSampleLevelLoadsAndEveryAccessorGivesWhatWasWritten) {
  const levelwriter::LevelImage image = write(SampleLevel);
  source->put("/data/l0.bin", std::string(image.bytes.begin(), image.bytes.end()));
  ap_LevelData* level = ap_LevelData::load(u"/l0.bin");
  ASSERT_NE(level, nullptr) << ap_LevelData::lastError();
  // A successful load must leave the error text empty, so that a message found later belongs to a
  // later failure.
  EXPECT_STREQ(ap_LevelData::lastError(), "");
  const auto at = [&image](const char* label) { return image.offsets.at(label); };

  EXPECT_EQ(text(level->getScene()), u"/l0.m3g");
  EXPECT_EQ(level->getTexture(0), nullptr);
  EXPECT_EQ(level->word(52), 30);
  EXPECT_EQ(level->word(56), 1);
  EXPECT_EQ(level->word(60), 13);
  EXPECT_EQ(level->word(64), 28);
  EXPECT_EQ(level->word(112), 2);
  EXPECT_EQ(level->getBehaviour().offset(), at("levelbehaviour"));
  EXPECT_EQ(level->getBehaviour().getType(), 0);
  EXPECT_FALSE(level->getFlock());
  EXPECT_FALSE(level->getRecordBoard());
  // The opening story, then the closing one.
  ASSERT_TRUE(level->getBriefing(0));
  EXPECT_EQ(level->getBriefing(0).offset(), at("open"));
  EXPECT_EQ(level->getBriefing(1).offset(), at("close"));
  EXPECT_EQ(level->getBriefing(0).getNumPages(), 2);
  EXPECT_EQ(level->getNumBullets(), 0);
  EXPECT_EQ(level->getNumEffects(), 0);
  EXPECT_EQ(level->getNumSoundEmitters(), 0);

  ASSERT_EQ(level->getNumObjects(), 1);
  const ap_LevelObjectData target = level->getObject(0);
  EXPECT_EQ(target.offset(), at("target"));
  EXPECT_EQ(text(target.getName()), u"target");
  EXPECT_EQ(target.getBehaviour().offset(), at("targetbehaviour"));
  EXPECT_EQ(target.word(32), 2);
  ASSERT_EQ(target.getNumPlaceholders(), 1);
  EXPECT_EQ(text(target.getPlaceholderName(0)), u"target_place");
  // One past the last index reads as null, not as an error.
  EXPECT_EQ(target.getPlaceholderName(1), nullptr);

  const ap_ObjectTypeData type = target.getType();
  EXPECT_EQ(type.offset(), at("targettype"));
  EXPECT_EQ(text(type.getName()), u"target");
  EXPECT_EQ(type.getHitPoints(), 10);
  EXPECT_EQ(type.word(64), 30);
  EXPECT_EQ(type.word(92), 1);
  ASSERT_EQ(type.getNumMeshes(), 1);
  EXPECT_EQ(text(type.getMesh(0).getScene()), u"/target.m3g");
  EXPECT_EQ(text(type.getMesh(0).string(8)), u"/target.ctx");
  EXPECT_EQ(type.getMesh(0).getMinHitPoints(), 0);
  ASSERT_EQ(type.getNumAims(), 1);
  EXPECT_EQ(text(type.getAim(0).getName()), u"centre");
  EXPECT_EQ(type.getAim(0).word(8), 1);
  EXPECT_EQ(type.getAim(0).word(24), 1500);
  // Expected number of animations in each of the seven lists, indexed by animation type. List 7
  // does not exist and has to count as empty, which the check after the loop covers.
  const int expectedAnims[7] = {1, 0, 0, 0, 0, 1, 1};
  for (int t = 0; t < 7; ++t) EXPECT_EQ(type.getNumAnims(t), expectedAnims[t]) << t;
  EXPECT_EQ(type.getNumAnims(7), 0);
  const ap_AnimData idle = type.getAnim(0, 0);
  EXPECT_EQ(text(idle.getName()), u"idle");
  EXPECT_EQ(idle.getType(), 0);
  EXPECT_EQ(idle.word(60), 30);
  EXPECT_EQ(idle.word(48), 1);
  EXPECT_EQ(type.getAnim(5, 0).word(56), 30);
  EXPECT_EQ(type.getAnim(6, 0).getType(), 6);
  EXPECT_FALSE(type.getAnim(0, 1));

  ASSERT_EQ(target.getNumRoutes(0), 1);
  ASSERT_EQ(target.getNumRoutes(1), 1);
  EXPECT_EQ(text(target.getRoute(1, 0).getName()), u"stay");
  EXPECT_EQ(target.getNumRoutes(2), 0);
  ASSERT_EQ(target.getNumRoutes(3), 1);
  const ap_RouteData appear = target.getRoute(0, 0);
  EXPECT_EQ(text(appear.getName()), u"appear");
  EXPECT_EQ(appear.getType(), 0);
  EXPECT_EQ(appear.word(24), 1);
  EXPECT_FALSE(appear.getCondition());
  ASSERT_EQ(appear.getNumSteps(), 1);
  const ap_RouteStepData stand = appear.getStep(0);
  EXPECT_EQ(stand.getType(), 0);
  ASSERT_EQ(stand.getNumAnims(), 1);
  // Equality here means the same record, not equal contents: the step refers to the animation that
  // the object type already holds, and no second copy is written.
  EXPECT_TRUE(stand.getAnim(0) == idle) << "a step's animation is the type's own record";
  const ap_RouteData fall = target.getRoute(3, 0);
  ASSERT_EQ(fall.getNumSteps(), 2);
  EXPECT_EQ(fall.getStep(0).word(24), 1);
  EXPECT_TRUE(fall.getStep(1).getAnim(0) == type.getAnim(6, 0));

  const ap_ScriptData script = level->getScript();
  ASSERT_EQ(script.getNumGroups(), 1);
  ASSERT_EQ(script.getNumFlags(), 1);
  const ap_ScriptGroupData wave = script.getGroup(0);
  EXPECT_EQ(text(wave.getName()), u"wave");
  EXPECT_EQ(wave.word(20), 1);
  EXPECT_FALSE(wave.getInfinity());
  EXPECT_EQ(wave.getNumPrerequisites(), 0);
  ASSERT_EQ(wave.getNumEntities(), 1);
  EXPECT_EQ(wave.getEntity(0).getType(), 0);
  EXPECT_TRUE(wave.getEntity(0).getLevelObject() == target);
  const ap_ScriptFlagData flag = script.getFlag(0);
  EXPECT_EQ(text(flag.getName()), u"target_down");
  EXPECT_EQ(flag.word(8), 0);
  ASSERT_EQ(flag.getNumItems(), 1);
  // The script is followed backwards: the flag lists the group, and the win condition below
  // requires the flag. Each link must lead to the very record reached through the script's own
  // lists.
  EXPECT_TRUE(flag.getItem(0) == wave);
  const ap_FlagConditionData won = script.getWinCondition();
  ASSERT_EQ(won.getNumRequired(), 1);
  EXPECT_TRUE(won.getRequired(0) == flag) << "the win condition is the flag";
  EXPECT_EQ(won.getNumForbidden(), 0);
  // Released by hand since no holder is used here, and only after the last record taken from the
  // level has been read.
  ap_LevelData::free(level);
}

// Ten objects named o0 to o9 refer to one type. The loop separates the labels with commas, leaving
// none before the first, so the list reads "@o0,@o1" and so on.
TEST(LevelData, AnObjectTypeSharedByTenObjectsIsOneRecordForAllOfThem) {
  std::string description = "level script=@s objects=";
  for (int i = 0; i < 10; ++i) description += (i ? ",@o" : "@o") + std::to_string(i);
  description += "\nscript @s\nobjecttype @shared name=\"crow\" hitpoints=3\n";
  for (int i = 0; i < 10; ++i) description += "object @o" + std::to_string(i) + " type=@shared\n";
  const levelwriter::LevelImage image = write(description);
  Loaded l(image.bytes);
  ASSERT_TRUE(l.ok) << ap_LevelData::lastError();
  ASSERT_EQ(l.level->getNumObjects(), 10);
  const ap_ObjectTypeData first = l.level->getObject(0).getType();
  EXPECT_EQ(first.offset(), image.offsets.at("shared"));
  for (int i = 1; i < 10; ++i) EXPECT_TRUE(l.level->getObject(i).getType() == first) << i;
  EXPECT_EQ(first.getHitPoints(), 3);
}

// Covers two ways to get a null reference: writing "null", as for flock and the object's name, and
// leaving the field out, as for the behaviour. Both must read as a null pointer or an empty
// record, and a call on an empty record must again give nothing, so chained calls need no test
// between them.
TEST(LevelData, MinusOneResolvesToNullEverywhere) {
  const levelwriter::LevelImage image =
      write("level script=@s objects=@o flock=null\nscript @s\nobjecttype @t\nobject @o type=@t name=null\n");
  Loaded l(image.bytes);
  ASSERT_TRUE(l.ok) << ap_LevelData::lastError();
  EXPECT_FALSE(l.level->getFlock());
  EXPECT_FALSE(l.level->getBehaviour());
  EXPECT_EQ(l.level->getScene(), nullptr);
  const ap_LevelObjectData o = l.level->getObject(0);
  EXPECT_EQ(o.getName(), nullptr);
  EXPECT_FALSE(o.getBehaviour());
  EXPECT_EQ(o.getNumPlaceholders(), 0);
  EXPECT_EQ(o.word(24), -1) << "an empty list keeps a null array";
  EXPECT_EQ(o.getPlaceholderName(0), nullptr);
  EXPECT_EQ(o.getType().getNumMeshes(), 0);
  EXPECT_FALSE(o.getType().getMesh(0));
  EXPECT_FALSE(l.level->getScript().getWinCondition());
  // Out of range indexes and a null record read as nothing.
  EXPECT_FALSE(l.level->getObject(1));
  EXPECT_FALSE(l.level->getObject(-1));
  // A default constructed record belongs to no level. Its words read as 0, unlike a null reference
  // stored in a file, which reads as -1.
  EXPECT_EQ(ap_LevelObjectData().word(0), 0);
  EXPECT_EQ(ap_LevelObjectData().getName(), nullptr);
}

TEST(LevelData, BulletsAreFoundByTheirObjectTypeRecord) {
  // Each line describes one record, and a label may be used before the line that defines it. The
  // archer is listed under objects and the two rocks under bullets, which is what the lookups
  // below depend on.
  const levelwriter::LevelImage image = write(R"(level script=@s objects=@archer bullets=@rock1,@rock2
script @s
objecttype @archertype anims2=@throw
anim @throw type=SHOOTING bullet=@rocktype gun="hand"
objecttype @rocktype name="rock"
objecttype @unused name="unused"
object @archer type=@archertype
object @rock1 type=@rocktype
object @rock2 type=@rocktype
)");
  Loaded l(image.bytes);
  ASSERT_TRUE(l.ok) << ap_LevelData::lastError();
  const ap_AnimData shooting = l.level->getObject(0).getType().getAnim(2, 0);
  EXPECT_EQ(text(shooting.string(128)), u"hand");
  const ap_ObjectTypeData rock = shooting.getBulletType();
  EXPECT_TRUE(rock == l.level->getBullet(1).getType()) << "the shared type is one record";
  // Both rocks have the wanted type, so the order of the level's bullet list decides, and rock1
  // wins.
  EXPECT_TRUE(l.level->findBulletByType(rock) == l.level->getBullet(0)) << "the first of its bullets";
  // No object or bullet refers to this type, so no accessor leads to it. The record is built by
  // hand from the level and the offset that the writer reported.
  ap_ObjectTypeData unused(ap_LevelRecord(l.level, image.offsets.at("unused")));
  EXPECT_EQ(text(unused.getName()), u"unused");
  EXPECT_FALSE(l.level->findBulletByType(unused));
  EXPECT_FALSE(l.level->findBulletByType(ap_ObjectTypeData()));
  // The archer's type is in use, but by an object; the search covers the bullet list alone.
  EXPECT_FALSE(l.level->findBulletByType(l.level->getObject(0).getType()));
}

// Word 88 holds the bullet count and word 92 the offset of the bullet array. With the largest
// count and an array at offset 0 the list claims far more entries than the file has, so the search
// must be bounded by the file and not by the count.
TEST(LevelData, AHugeBulletCountOfAnUncheckedImageCostsNoLongLoop) {
  const levelwriter::LevelImage image = write(SampleLevel);
  std::vector<uint8_t> bytes = image.bytes;
  putWord(bytes, 88, INT32_MAX);
  putWord(bytes, 92, 0);
  Loaded l(bytes);
  EXPECT_FALSE(l.ok);
  // Every word of the file is read as a bullet reference; the one that
  // names the target passes for a bullet of its type.
  const ap_ObjectTypeData type = l.level->getObject(0).getType();
  EXPECT_TRUE(l.level->findBulletByType(type) == l.level->getObject(0));
  // Offset 4 is the start of no object type, so this search finds nothing and has to run to the
  // end of the list. It would take over two billion steps if the count were believed.
  EXPECT_FALSE(l.level->findBulletByType(ap_ObjectTypeData(ap_LevelRecord(l.level, 4))));
  // The count is cut to the words that fit between the array's start and the end of the image. As
  // the array starts at 0, that is the whole size over four: 400 bytes would give 100.
  EXPECT_EQ(l.level->root().presentCount(88, 92), static_cast<int32_t>(bytes.size() / 4));
}

// Uses fields that the sample leaves out, with different values in neighbouring fields, so an
// accessor that reads the wrong word is noticed. For example, reach=500 must come from word 12 of
// the infinity record, not min=1 or max=2.
TEST(LevelData, TypedListsGiveTheirOwnFields) {
  const levelwriter::LevelImage image = write(R"(level script=@s objects=@o emitters=@e1,@e2 flock=@f board=@b
script @s groups=@g1,@g2
group @g1 name="first" entities=@ph
group @g2 name="second" prerequisites=@g1 infinity=@inf
infinity @inf min=1 max=2 reach=500
entity @ph type=PLACEHOLDERS placeholders=@p objects=@o
splaceholder @p alias="a" node="node_a"
objecttype @t
object @o type=@t routes1=@walk routes2=@hurt
route @walk type=NORMAL steps=@move
step @move type=MOVING placeholders=2,0,1
route @hurt type=INJURED entry=@move damage=1
emitter @e1 type=LOOP placeholder="p1" sound=7
emitter @e2 type=RANDOM placeholder="p2" sound=8 sound_last=9 pause_min=100 pause_max=200
flock @f type=GHOSTS members=4 paths=@fp
flockpath @fp start="s" end="e"
board @b placeholder="board" size=259.53677
)");
  Loaded l(image.bytes);
  ASSERT_TRUE(l.ok) << ap_LevelData::lastError();
  const ap_ScriptGroupData second = l.level->getScript().getGroup(1);
  ASSERT_EQ(second.getNumPrerequisites(), 1);
  EXPECT_TRUE(second.getPrerequisite(0) == l.level->getScript().getGroup(0));
  EXPECT_EQ(second.getInfinity().word(12), 500);
  const ap_ScriptEntityData ph = l.level->getScript().getGroup(0).getEntity(0);
  EXPECT_EQ(ph.getType(), 2);
  ASSERT_EQ(ph.getNumPlaceholders(), 1);
  EXPECT_EQ(text(ph.getPlaceholder(0).getAlias()), u"a");
  EXPECT_EQ(text(ph.getPlaceholder(0).getNodeName()), u"node_a");
  ASSERT_EQ(ph.getNumObjects(), 1);
  EXPECT_TRUE(ph.getObject(0) == l.level->getObject(0));
  EXPECT_FALSE(ph.getLevelObject()) << "type 2 activates no single object";
  const ap_RouteStepData move = l.level->getObject(0).getRoute(1, 0).getStep(0);
  ASSERT_EQ(move.getNumPlaceholders(), 3);
  // A step's placeholders are plain numbers stored in the order written, 2,0,1, and not references
  // to records. Reading the first and the last shows that the list is neither sorted nor reversed.
  EXPECT_EQ(move.getPlaceholder(0), 2);
  EXPECT_EQ(move.getPlaceholder(2), 1);
  const ap_RouteData hurt = l.level->getObject(0).getRoute(2, 0);
  ASSERT_EQ(hurt.getNumEntrySteps(), 1);
  // The same step serves as a normal step of one route and as the entry step of another, so a step
  // may be reached from two routes.
  EXPECT_TRUE(hurt.getEntryStep(0) == move);
  EXPECT_EQ(l.level->getObject(0).getRoute(1, 0).getNumEntrySteps(), 0);
  ASSERT_EQ(l.level->getNumSoundEmitters(), 2);
  EXPECT_EQ(l.level->getSoundEmitter(0).getType(), 0);
  EXPECT_EQ(l.level->getSoundEmitter(1).getType(), 1);
  EXPECT_EQ(l.level->getSoundEmitter(1).word(36), 200);
  EXPECT_EQ(text(l.level->getSoundEmitter(1).getPlaceholder()), u"p2");
  EXPECT_EQ(l.level->getFlock().getType(), 1);
  EXPECT_EQ(text(l.level->getFlock().getPath(0).getEnd()), u"e");
  // The size goes from decimal text to a float, so it is compared with a tolerance of a few units
  // in the last place.
  EXPECT_FLOAT_EQ(l.level->getRecordBoard().getTextSize(), 259.53677f);
}

// Loads a seed description that fills in the story screens, actors, flock and effects. Some values
// are read both as a raw word and by name: the page's 100 is word 8 and also the stop frame, and
// the bubble's 10 is word 12 and also the appear frame.
TEST(LevelData, ALevelOfEveryKindLoadsWithItsStoryScreens) {
  const levelwriter::LevelImage image = write(readText(LEVEL_SEED_TEXT "/every_kind.txt"));
  Loaded l(image.bytes);
  ASSERT_TRUE(l.ok) << ap_LevelData::lastError();
  // Opening and closing story may refer to one briefing record; sharing it does not make the level
  // invalid.
  EXPECT_TRUE(l.level->getBriefing(0) == l.level->getBriefing(1));
  const ap_BriefingPageData page = l.level->getBriefing(0).getPage(0);
  EXPECT_EQ(page.word(8), 100);
  EXPECT_EQ(page.getBubble(0).word(12), 10);
  EXPECT_EQ(text(l.level->getBriefing(0).getLayoutFile()), u"/story.m3g");
  EXPECT_EQ(l.level->getBriefing(0).getFrameRate(), 25);
  EXPECT_EQ(page.getStartFrame(), 0);
  EXPECT_EQ(page.getStopFrame(), 100);
  EXPECT_EQ(page.getBubble(0).getShape(), 1);
  EXPECT_EQ(page.getBubble(0).getAppearFrame(), 10);
  EXPECT_EQ(page.getObject(0).getAnim(0).getStartFrame(), 50);
  EXPECT_EQ(text(page.getBubble(0).getPlaceholder()), u"b_1");
  EXPECT_EQ(page.getBubble(0).getTextId(), 3);
  EXPECT_EQ(text(page.getObject(0).getPlaceholder()), u"hero");
  EXPECT_EQ(page.getObject(0).getParticleStopFrame(), 20);
  const ap_BriefingActorData actor = page.getObject(0).getActor();
  EXPECT_EQ(text(actor.getName()), u"archer");
  EXPECT_EQ(actor.getFrameRate(), 30);
  EXPECT_EQ(text(actor.getModelFile()), u"/archer.m3g");
  EXPECT_EQ(text(actor.getTextureFile()), u"/archer.ctx");
  EXPECT_EQ(actor.getParticleId(), 1);
  ASSERT_EQ(actor.getNumClips(), 1);
  EXPECT_EQ(text(actor.getClip(0).getName()), u"talk");
  EXPECT_EQ(actor.getClip(0).getFirstFrame(), 5);
  EXPECT_EQ(actor.getClip(0).getLength(), 12);
  EXPECT_EQ(text(page.getObject(0).getAnim(0).getName()), u"talk");
  EXPECT_EQ(page.getObject(0).getIdleChoice(0).word(8), 100);
  EXPECT_EQ(page.getObject(0).getActor().word(20), 1);
  const ap_LevelObjectData marked = l.level->getObject(1);
  EXPECT_EQ(marked.getBehaviour().getType(), 3);
  // The typed reference at byte 12 of this behaviour leads to another object of the same level. It
  // has to resolve to the record in the object list.
  EXPECT_TRUE(marked.getBehaviour().ref<ap_LevelObjectData>(12) == l.level->getObject(0));
  EXPECT_EQ(text(l.level->getScript().getGroup(0).getEntity(1).string(32)), u"fx");
  EXPECT_FLOAT_EQ(l.level->getScript().getGroup(0).getEntity(1).real(36), 1.5f);
  EXPECT_TRUE(l.level->getEffect(0).getCondition() == l.level->getScript().getWinCondition());
  EXPECT_EQ(l.level->getFlock().word(8), 3);
}

// Damage done to the sample level, and the reason the loader gives.
struct Damage {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything. What they
  // need comes in through the image: its offsets map a label of the sample to the byte offset of
  // its record.
  void (*apply)(std::vector<uint8_t>& bytes, const levelwriter::LevelImage& image);
  // A part of the message is enough; the test searches for it within the error text.
  const char* reason;
};

// The inverse of putWord(): F8 FF FF FF gives -8 again. The top byte is widened to unsigned before
// its shift, because moving a set high bit into the sign of an int would overflow.
int32_t wordOf(const std::vector<uint8_t>& b, int32_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// Each entry breaks one rule of a valid image. The values sit on the edges: a reference equal to
// the file size is the first one outside, and script + 2 is inside but not on a word boundary. A
// count of 0x40000000 words is 2^32 bytes, which is 0 in 32 bits, so a size check done in 32 bits
// would let it pass.
const Damage Damages[] = {
    {"ReferencePastTheEnd", [](auto& b, auto&) { putWord(b, 120, static_cast<int32_t>(b.size())); },
     "outside the file"},
    {"NegativeReference", [](auto& b, auto&) { putWord(b, 4, -8); }, "outside the file"},
    {"UnalignedReference", [](auto& b, auto& i) { putWord(b, 120, i.offsets.at("script") + 2); }, "outside the file"},
    {"NegativeCount", [](auto& b, auto&) { putWord(b, 80, -1); }, "negative"},
    {"CountPastTheEnd", [](auto& b, auto&) { putWord(b, 80, 0x40000000); }, "array does not fit"},
    {"OddString",
     [](auto& b, auto& i) { putWord(b, i.offsets.at("target") + 4, wordOf(b, i.offsets.at("target") + 4) + 1); },
     "odd offset"},
    {"UnterminatedString",
     [](auto& b, auto& i) {
       // The flag's name becomes two units at the file's end, neither 0.
       putWord(b, i.offsets.at("shot") + 4, static_cast<int32_t>(b.size()));
       // This must follow the write above, which takes the old file size as the string's offset.
       // Appending first would move the end and leave the name pointing behind the new units. Four
       // bytes also keep the length a multiple of four.
       b.insert(b.end(), {'x', 0, 'y', 0});
     },
     "runs past the end"},
    {"BehaviourCodeSeven", [](auto& b, auto& i) { putWord(b, i.offsets.at("levelbehaviour") + 8, 7); }, "type code"},
    {"StepTypeMinusOne", [](auto& b, auto& i) { putWord(b, i.offsets.at("stand") + 40, -1); }, "type code"},
    {"EntityTypeThree", [](auto& b, auto& i) { putWord(b, i.offsets.at("show") + 24, 3); }, "type code"},
    {"StepAnimationIsAMesh",
     [](auto& b, auto& i) {
       const int32_t stand = i.offsets.at("stand");
       // Takes two hops: word 12 of the step holds the offset of its animation array, and the
       // first entry of that array is replaced. The new reference is aligned and inside the file,
       // so only the kind of record can give it away.
       putWord(b, wordOf(b, stand + 12), i.offsets.at("targetmesh"));
     },
     "does not lead to a animation"},
    {"WinFlagIsAGroup",
     [](auto& b, auto& i) {
       const int32_t won = i.offsets.at("won");
       // Same two hops through word 8 of the condition, the array of required flags.
       putWord(b, wordOf(b, won + 8), i.offsets.at("wave"));
     },
     "does not lead to a script flag"},
    {"ThirtyThreePrerequisites",
     [](auto& b, auto& i) {
       putWord(b, i.offsets.at("wave") + 36, 33);
       // Offset 0 keeps the array itself valid: 33 entries take 132 bytes from the start of the
       // file and fit. The refusal is then about the number of prerequisites and not about the
       // array's bounds.
       putWord(b, i.offsets.at("wave") + 40, 0);
     },
     "larger than the game can track"},
    {"NoScript", [](auto& b, auto&) { putWord(b, 120, -1); }, "required reference is null"},
    {"LevelObjectAsScript", [](auto& b, auto& i) { putWord(b, 120, i.offsets.at("target")); }, "two different kinds"},
};

class DamagedLevelTest : public ::testing::TestWithParam<Damage> {};

// The untouched sample is loaded first, so a later refusal must come from the damage. Its holder
// lives in a block of its own and is gone before the damaged copy is loaded, whose message is the
// one compared.
TEST_P(DamagedLevelTest, IsRefusedWithItsReason) {
  const levelwriter::LevelImage image = write(SampleLevel);
  {
    Loaded good(image.bytes);
    ASSERT_TRUE(good.ok) << ap_LevelData::lastError();
  }
  std::vector<uint8_t> bytes = image.bytes;
  GetParam().apply(bytes, image);
  Loaded l(bytes);
  EXPECT_FALSE(l.ok);
  EXPECT_NE(std::string(ap_LevelData::lastError()).find(GetParam().reason), std::string::npos)
      << ap_LevelData::lastError();
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, DamagedLevelTest, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.name); });

// Two object types with a mesh each show the difference between owned and shared records. A mesh
// may hang under one type only, while an object type may serve several objects.
TEST(LevelData, ARecordWithOneOwnerReachedTwiceIsRefused) {
  const levelwriter::LevelImage image = write(R"(level script=@s objects=@a,@b
script @s
objecttype @ta meshes=@ma
objecttype @tb meshes=@mb
mesh @ma
mesh @mb
object @a type=@ta
object @b type=@tb
)");
  {
    Loaded good(image.bytes);
    ASSERT_TRUE(good.ok) << ap_LevelData::lastError();
  }
  std::vector<uint8_t> bytes = image.bytes;
  // The second type's mesh list now names the first type's mesh.
  putWord(bytes, image.offsets.at("tb") + 32, wordOf(bytes, image.offsets.at("ta") + 32));
  Loaded l(bytes);
  EXPECT_FALSE(l.ok);
  EXPECT_NE(std::string(ap_LevelData::lastError()).find("one owner is reached twice"), std::string::npos)
      << ap_LevelData::lastError();
  // A shared record may be reached any number of times.
  bytes = image.bytes;
  // Word 12 of an object is its type reference. Both objects now use the first type and the second
  // type is no longer reached, which the check accepts.
  putWord(bytes, image.offsets.at("b") + 12, image.offsets.at("ta"));
  Loaded shared(bytes);
  EXPECT_TRUE(shared.ok) << ap_LevelData::lastError();
}

// Cuts the image after each possible number of bytes, from none to all but the last one. The level
// pointer is used without a null test, so fromBytes() has to return a level even for zero bytes.
// The names read at the end are not compared; the point is that the calls stay within the cut
// image.
TEST(LevelData, EveryTruncationOfTheSampleIsRefusedAndItsAccessorsStayInside) {
  const levelwriter::LevelImage image = write(SampleLevel);
  for (std::size_t n = 0; n < image.bytes.size(); ++n) {
    const std::vector<uint8_t> cut(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    Loaded l(cut);
    EXPECT_FALSE(l.ok) << n;
    // Unchecked, the accessors still read only inside the image.
    const ap_LevelObjectData o = l.level->getObject(0);
    (void)o.getName();
    (void)o.getType().getAnim(0, 0).getName();
    (void)l.level->getScript().getWinCondition().getRequired(0).getName();
  }
}

TEST(LevelWriter, RefusesWhatTheLoaderWouldRefuse) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text breaks one rule and is paired with a part of the expected message. In the fourth, an
  // IDLE animation, type 0, is put into anims1, though the list number must equal the type. The
  // second breaks the one-owner rule that the loader applies to meshes as well.
  const Case cases[] = {
      {"script @s", "first record must be the level"},
      {"level script=@s\nscript @s\nobjecttype @t meshes=@m\nobjecttype @u meshes=@m\nmesh @m", "reached twice"},
      {"level script=@s objects=@s\nscript @s", "is a script, expected a object"},
      {"level script=@s\nscript @s\nobjecttype @t anims1=@a\nanim @a type=IDLE", "sits in list 1 but has type 0"},
      {"level script=@nope", "unknown label"},
      {"level colour=3", "unknown field"},
      {"level scene=\"open", "unterminated string"},
  };
  for (const Case& c : cases) {
    levelwriter::LevelImage image;
    std::string error;
    EXPECT_FALSE(levelwriter::writeLevel(c.text, &image, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Equal input has to give equal bytes, so nothing unset may get into the padding, and the result
// must not depend on the run.
TEST(LevelWriter, WritesTheSameBytesTwiceWithAlignedRecordsAndStrings) {
  const levelwriter::LevelImage a = write(SampleLevel);
  const levelwriter::LevelImage b = write(SampleLevel);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.bytes.size() % 4, 0u);
  for (const auto& [label, offset] : a.offsets) EXPECT_EQ(offset % 4, 0) << label;
  EXPECT_EQ(wordOf(a.bytes, 0), 0) << "relocation flags are 0 in the file";
  // Strings are made of two byte units and need an even offset. A null reference would fail here
  // too, since -1 % 2 is -1.
  EXPECT_EQ(wordOf(a.bytes, 12) % 2, 0);
}

}  // namespace

namespace {

// A description and the complete list of messages expected for it; an empty list means that the
// verifier has nothing to report.
struct VerifyCase {
  const char* label;
  std::string level;
  std::vector<std::string> findings;
};

// Shared tail for the route cases, appended after their own lines. It begins with the script and
// not with a level, because the writer wants the level as the first record of the whole text.
// Records that a case does not refer to, such as @e3, do no harm.
const char* const Routes = R"(script @s
objecttype @t name="tt" hitpoints=5 meshes=@m anims0=@idle anims6=@end aims=@aim
mesh @m
aim @aim damage=1 lethal=1
anim @idle type=IDLE
anim @end type=TERMINAL
step @i type=IDLE anims=@idle
step @e type=TERMINAL anims=@end
step @e2 type=TERMINAL anims=@end
step @e3 type=TERMINAL anims=@end
flag @f name="f"
condition @needs required=@f
condition @forbids forbidden=@f
)";

class VerifierTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifierTest, FindsWhatTheGameWouldLog) {
  const levelwriter::LevelImage image = write(GetParam().level);
  std::vector<std::string> findings;
  std::string error;
  // The return value says whether the image could be verified at all, not whether it is free of
  // findings. The findings are then compared as a whole, so their order and any repeated message
  // count.
  ASSERT_TRUE(levelwriter::verifyLevel(image.bytes, &findings, &error)) << error;
  EXPECT_EQ(findings, GetParam().findings);
}

// Ends with the object's name, so the cases that use it must call their object "o".
const std::string Prefix = "ap_GameDataVerifier::verifyObj(): object o";

// An initial route that ends in a TERMINAL step needs no NORMAL route; ending in IDLE, it does. Of
// two initial routes, one requires flag f and the other forbids it, so one of them fits whichever
// way the flag stands; the requiring route alone leaves a gap and is reported. In the last case
// the group's alias covers "spot" but not "other", which gives one finding, and the object's two
// separate entities give the second message twice.
INSTANTIATE_TEST_SUITE_P(
    Table, VerifierTest,
    ::testing::Values(
        VerifyCase{"Sample", SampleLevel, {}},
        VerifyCase{"InitialRoutesEndingInTerminalNeedNoNormal",
                   (std::string("level script=@s objects=@o\nobject @o name=\"o\" type=@t routes0=@r routes3=@d\n"
                                "route @r type=INITIAL steps=@i,@e\nroute @d type=DEAD steps=@e2\n") +
                    Routes),
                   {}},
        VerifyCase{"NoNormalRoute",
                   (std::string("level script=@s objects=@o\nobject @o name=\"o\" type=@t routes0=@r routes3=@d\n"
                                "route @r type=INITIAL steps=@i\nroute @d type=DEAD steps=@e2\n") +
                    Routes),
                   {Prefix + " may not have correct NORMAL route"}},
        VerifyCase{"RequiredAndForbiddenPass",
                   (std::string("level script=@s objects=@o\nobject @o name=\"o\" type=@t routes0=@r,@r2 routes3=@d\n"
                                "route @r type=INITIAL steps=@e condition=@needs\nroute @r2 type=INITIAL steps=@e3 "
                                "condition=@forbids\nroute @d type=DEAD steps=@e2\n") +
                    Routes),
                   {}},
        VerifyCase{"OnlyRequiredFails",
                   (std::string("level script=@s objects=@o\nobject @o name=\"o\" type=@t routes0=@r\n"
                                "route @r type=INITIAL steps=@e condition=@needs\n") +
                    Routes),
                   {Prefix + " may not have correct INITIAL route"}},
        VerifyCase{
            "HitPointsMinusOne",
            "level script=@s objects=@o\nscript @s\nobject @o name=\"o\" type=@t routes0=@r\n"
            "objecttype @t name=\"tt\" hitpoints=-1 level_node=\"n\" anims6=@end\nanim @end type=TERMINAL mesh=-1\n"
            "route @r type=INITIAL steps=@e\nstep @e type=TERMINAL anims=@end\n",
            {"ap_GameDataVerifier::verifyObj(): hitPoints for tt are out of range [0; 100]"}},
        VerifyCase{"ObjectInAPlaceholderGroupAndAlone",
                   "level script=@s objects=@o\nscript @s groups=@g\ngroup @g entities=@ph,@one,@two\n"
                   "entity @ph type=PLACEHOLDERS placeholders=@p objects=@o\nsplaceholder @p alias=\"spot\"\n"
                   "entity @one type=OBJECT object=@o\nentity @two type=OBJECT object=@o\n"
                   "object @o name=\"o\" type=@t routes0=@r placeholders=\"spot\",\"other\"\n"
                   "objecttype @t name=\"tt\" level_node=\"n\" anims6=@end\nanim @end type=TERMINAL mesh=-1\n"
                   "route @r type=INITIAL steps=@e\nstep @e type=TERMINAL anims=@end\n",
                   {"ap_GameDataVerifier::verifyScriptPlaceholders(): object o has unrenamed placeholder other, but "
                    "belongs to placeholder group",
                    "ap_GameDataVerifier::verifyScriptPlaceholders(): object o participates in both script placeholder "
                    "and as a separate entity, which is incorrect",
                    "ap_GameDataVerifier::verifyScriptPlaceholders(): object o participates in both script placeholder "
                    "and as a separate entity, which is incorrect"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
