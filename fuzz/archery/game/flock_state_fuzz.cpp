// The flock's saved record over one level (three ghosts on two paths): any
// bytes through the clamping load; what it leaves must keep the readers'
// limits, run frames with finite positions, and save and load back to
// itself after one settling load.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "LevelWriter.h"
#include "ap_GameFlock.h"
#include "ap_GameObject.h"
#include "ap_IGame.h"
#include "ap_LevelData.h"
#include "ap_UtilsAlg.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

// Two paths share the place "b": @p0 runs from "a" to "b" and @p1 from "b" to "c". Only names that
// getPlaceholder below answers may stand here, and members=3 is checked again at the start of the
// fuzz entry, so the two must change together.
const char* const LevelText =
    "level @root scene=\"/t.m3g\" pool=1 bullet_pool=1 script=@script flock=@flock\n"
    "script @script\n"
    "flock @flock type=GHOSTS members=3 paths=@p0,@p1\n"
    "flockpath @p0 start=\"a\" end=\"b\"\n"
    "flockpath @p1 start=\"b\" end=\"c\"\n";

// The places "a", "b", "c" and the ghosts' scenes: an "aim" group and a
// "bbox" mesh one unit across.
class FuzzGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<FuzzGame, mid_Object, ap_IGame>("FlockFuzzGame");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // The three names are ignored: each call builds a new tree, so scenes handed out by separate
  // calls share no nodes.
  void loadM3G(m3g_Node** out, const mid_String*, const mid_String*, const mid_String*) override {
    com_Ref<m3g_Group> scene(new m3g_Group());
    com_Ref<m3g_Group> aim(new m3g_Group());
    aim->userId = ap_UtilsAlg::hash(u"aim");
    // Three vertices of three 16-bit components. The 0.01 scale passed to setPositions turns -50
    // and 50 into -0.5 and 0.5. The first two corners already reach both ends of each axis, which
    // makes the box one unit across; the third only completes a triangle.
    const int16_t corners[9] = {-50, -50, -50, 50, 50, 50, -50, 50, 0};
    com_Ref<m3g_VertexArray> positions(new m3g_VertexArray(3, 3, 2));
    positions->set(0, 3, corners);
    com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
    vb->setPositions(positions.get(), 0.01f, nullptr);
    const int32_t indices[3] = {0, 1, 2};
    const int32_t length = 3;
    // One strip of length 3 is a single triangle over the vertices 0, 1 and 2.
    com_Ref<m3g_TriangleStripArray> strip(new m3g_TriangleStripArray(indices, 3, &length, 1));
    m3g_IndexBuffer* const buffers[1] = {strip.get()};
    com_Ref<m3g_Appearance> look(new m3g_Appearance());
    m3g_Appearance* const looks[1] = {look.get()};
    com_Ref<m3g_Mesh> box(new m3g_Mesh(vb.get(), buffers, 1, looks, 1));
    box->userId = ap_UtilsAlg::hash(u"bbox");
    scene->addChild(aim.get());
    scene->addChild(box.get());
    com_store(out, static_cast<m3g_Node*>(scene.get()));
  }
  void getAuxObject(jgp_RasterFont**) override {}
  bool getCurLevel() override { return false; }
  const ap_LevelData* getLevelData() override { return level; }
  // Names other than a lone a, b or c leave the output untouched. The places are a = (0, 0, 1), b
  // = (10, 0, 1) and c = (0, 8, 1), so @p0 runs 10 units along x and @p1 slants back from there.
  void getPlaceholder(ap_GamePlaceholder** out, const char16_t* name) override {
    if (name == nullptr || name[0] < u'a' || name[0] > u'c' || name[1] != 0) return;
    com_Ref<ap_GamePlaceholder> placeholder(new ap_GamePlaceholder());
    const float x = name[0] == u'b' ? 10.0f : 0.0f;
    const float y = name[0] == u'c' ? 8.0f : 0.0f;
    placeholder->transform.setIdentity();
    placeholder->transform.postTranslate(x, y, 1.0f);
    com_store(out, placeholder.get());
  }
  // The integer argument is ignored, so the places stand still while the flock flies.
  void getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t, m3g_Transform* out) override {
    *out = placeholder->transform;
  }
  // Not owned here. The fuzz entry sets it before it constructs the flock, which must already have
  // its data and members when the constructor returns.
  const ap_LevelData* level = nullptr;
};

// Built on the first call and kept for the life of the process, so all inputs share one level. An
// abort in here means that LevelText no longer compiles or checks, whatever the input was.
const ap_LevelData* level() {
  static ap_LevelData* made = [] {
    levelwriter::LevelImage image;
    std::string error;
    if (!levelwriter::writeLevel(LevelText, &image, &error)) std::abort();
    ap_LevelData* l = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    if (l == nullptr || !l->check()) std::abort();
    return l;
  }();
  return made;
}

// The bytes are copied into a vector so that two records can be compared by value after their
// streams are gone.
std::vector<uint8_t> saved(ap_GameFlock* flock) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  flock->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

// Success is judged by the stream's error state once loadState returns. A false result does not
// mean an untouched flock: fields read before the error may already be set.
bool load(ap_GameFlock* flock, const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  flock->loadState(in.get());
  return !in->hasError();
}

// Holds after a load and after each frame. Model and path must be valid indices, from 0 to one
// below their counts, and both times must not be negative. A NaN or infinity has to be caught here
// because arithmetic in later frames would carry it on.
void checkLimits(const ap_GameFlock& flock) {
  for (int32_t i = 0; i < flock.getMemberCount(); ++i) {
    const ap_GameFlock::Member& m = flock.getMember(i);
    if (m.model < 0 || m.model >= flock.getModelCount()) std::abort();
    if (m.path < 0 || m.path >= flock.getPathCount()) std::abort();
    if (m.animTime < 0 || m.restTime < 0) std::abort();
    for (int32_t c = 0; c < 4; ++c)
      if (!std::isfinite(m.position[c]) || !std::isfinite(m.velocity[c])) std::abort();
    if (!std::isfinite(m.yaw) || !std::isfinite(m.yawSpeed)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  com_Exception::clear();
  com_Ref<FuzzGame> game(new FuzzGame());
  game->level = level();
  com_Ref<mid_Random> random(new mid_Random(1));
  com_Ref<ap_GameFlock> flock(new ap_GameFlock(game.get(), random.get()));
  // Fails when the level did not reach the flock; without members the checks below would pass
  // while testing nothing.
  if (!flock->getData() || flock->getMemberCount() != 3) std::abort();
  if (load(flock.get(), data, size)) {
    // One settling save (a boolean byte other than 0 and 1 reads as true),
    // then the record loads back to itself.
    const std::vector<uint8_t> first = saved(flock.get());
    // A newly constructed flock takes the saved record, so equal bytes show that the record itself
    // carries the state. The comparison is with the first save and not with the input, whose
    // values the load may have clamped.
    com_Ref<ap_GameFlock> again(new ap_GameFlock(game.get(), random.get()));
    if (!load(again.get(), first.data(), first.size())) std::abort();
    if (saved(again.get()) != first) std::abort();
  }
  // Runs after a failed load too: a record that breaks off midway must still leave each member
  // within its limits.
  checkLimits(*flock);
  for (int i = 0; i < 50; ++i) {
    // Steps vary from 1 to 100 and are never 0: the first four are 1, 38, 75 and 12. As 37 and 100
    // have no common factor, no step length repeats within the 50 frames.
    flock->update(1 + (i * 37) % 100);
    checkLimits(*flock);
  }
  com_Exception::clear();
  return 0;
}
