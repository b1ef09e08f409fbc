/*
 * Game helpers that look up a level object's route by name, convert to and from thousandths,
 * reduce a transform to its turn about the y axis, choose an object's active aim and silence
 * running effects. Both findRoute() overloads measure the name and pass it to one search, and both
 * permille conversions go through one division. Nothing is kept between calls; stopEffects()
 * reaches the vibration and sound through the MIDlet.
 */
#include "ap_UtilsGame.h"

#include <cmath>

#include "ap_Midlet.h"
#include "ap_Sounds.h"
#include "ap_VibeTonz.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_String.h"
#include "standin/ap_StandIns.h"

namespace {

// Only A to Z are folded, so accented letters have to match exactly.
char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// `a` ends at its terminator and `b` at its length. The zero test stops the loop before it reads
// past a shorter `a`, and the last line refuses a longer one: "path1" does not match "Path".
bool equalsIgnoringAsciiCase(const char16_t* a, const char16_t* b, int32_t bLength) {
  int32_t i = 0;
  for (; i < bLength; ++i)
    if (a[i] == 0 || foldAscii(a[i]) != foldAscii(b[i])) return false;
  return a[i] == 0;
}

void writeAscii(com_LogStream& log, const char16_t* text, int32_t length) {
  for (int32_t i = 0; i < length && text != nullptr && text[i] != 0; ++i)
    log.write(static_cast<char>(text[i] < 0x80 ? text[i] : '?'));
}

// The first matching route wins. A null name matches nothing, and each failed search writes an
// error line and returns a default-constructed route.
ap_RouteData find(const ap_LevelObjectData& object, int32_t routeType, const char16_t* name, int32_t length) {
  if (name != nullptr) {
    const int32_t n = object.getNumRoutes(routeType);
    for (int32_t i = 0; i < n; ++i) {
      const ap_RouteData route = object.getRoute(routeType, i);
      const char16_t* routeName = route.getName();
      if (routeName == nullptr) continue;
      // An identical pointer is accepted without comparing characters.
      if (routeName == name || equalsIgnoringAsciiCase(routeName, name, length)) return route;
    }
  }
  com_LogStream& log = com_LogStream::get(com_LogStream::Error);
  log.write("ap_UtilsGame::findRoute(): route is not found: levObj = ");
  writeAscii(log, object.getName(), INT32_MAX);
  log.write(", rtName = ");
  if (name == nullptr)
    log.write("null");
  else
    writeAscii(log, name, length);
  log.write("\n");
  return ap_RouteData();
}

}  // namespace

ap_RouteData ap_UtilsGame::findRoute(const ap_LevelObjectData& object, int32_t routeType, const char16_t* name) {
  int32_t length = 0;
  while (name != nullptr && name[length] != 0) ++length;
  return find(object, routeType, name, length);
}

ap_RouteData ap_UtilsGame::findRoute(const ap_LevelObjectData& object, int32_t routeType, const mid_String* name) {
  if (name == nullptr) return find(object, routeType, nullptr, 0);
  // Keeps an empty name apart from a null one: find() gets a valid pointer and searches, where
  // null would skip the search.
  static const char16_t empty[1] = {0};
  return find(object, routeType, name->length() > 0 ? name->chars() : empty, name->length());
}

namespace {

// 32-bit division as the data's tools compute it: the product wraps, and
// the one quotient that overflows (the smallest int by -1) wraps too.
int32_t divide(uint32_t product, int32_t divisor) {
  const int32_t p = static_cast<int32_t>(product);
  // A zero total thus gives 0 permille.
  if (divisor == 0) return 0;
  if (divisor == -1) return static_cast<int32_t>(0u - product);
  return p / divisor;
}

}  // namespace

int32_t ap_UtilsGame::toPermille(int32_t total, int32_t part) {
  // A part of 50 in a total of 200 gives 50000 / 200 = 250. The product wraps once the part
  // exceeds 2147483.
  return divide(static_cast<uint32_t>(part) * 1000u, total);
}

int32_t ap_UtilsGame::fromPermille(int32_t value, int32_t permille) {
  // The reverse: 250 permille of 200 is 50000 / 1000 = 50, with any fraction cut towards zero.
  return divide(static_cast<uint32_t>(value) * static_cast<uint32_t>(permille), 1000);
}

void ap_UtilsGame::getYawRotation(const m3g_Transform* transform, m3g_Transform* out) {
  // Set first, so the early returns below leave the identity. `out` must not be the input
  // transform, whose matrix is read only after this.
  out->setIdentity();
  const float* m = transform->m;
  // The x and z parts of the matrix's third column; leaving out y flattens that axis onto the
  // ground plane.
  float zx = m[2], zz = m[10];
  float lz = zx * zx + zz * zz;
  // An axis pointing straight up or down has no heading to keep. Written as a negation, the test
  // also catches NaN.
  if (!(lz > 0.0f)) return;
  lz = std::sqrt(lz);
  zx /= lz;
  zz /= lz;
  float xx = m[0], xz = m[8];
  // Flattening can leave the two axes at a slant, so the part of x that lies along z is taken out.
  // With z = (0, 1) and x = (1, 0.5), `along` is 0.5 and x becomes (1, 0).
  const float along = xx * zx + xz * zz;
  xx -= along * zx;
  xz -= along * zz;
  float lx = xx * xx + xz * xz;
  if (!(lx > 0.0f)) return;
  lx = std::sqrt(lx);
  xx /= lx;
  xz /= lx;
  // This is the determinant of the result; a negative one means a mirrored matrix, and turning x
  // round makes it a pure rotation.
  if (zz * xx - zx * xz < 0.0f) {
    xx = -xx;
    xz = -xz;
  }
  // Columns x, (0, 1, 0) and z, row-major.
  float r[16] = {xx, 0.0f, zx, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, xz, 0.0f, zz, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  out->set(r);
}

com_ClassInfo* ap_ObjectAimStates::getClassInfo() {
  return com_ClassInfo::define<ap_ObjectAimStates, com_Interface>("ap_ObjectAimStates");
}

int32_t ap_UtilsGame::findActiveAim(ap_ObjectAimStates* object) {
  if (object == nullptr) return -1;
  const int32_t state = object->getCurrentStateIndex();
  if (state < 0) return -1;
  int32_t last = -1;
  const int32_t count = object->getStateAimCount(state);
  for (int32_t entry = 0; entry < count; ++entry) {
    const int32_t node = object->getAimNode(state, entry);
    // A node of -1 skips the validity check; any other node has to be valid for its entry to
    // count.
    if (node != -1 && !object->isAimNodeValid(node)) continue;
    const ap_AimData aim = object->getStateAim(state, entry);
    if (!aim || aim.word(20) == 0) continue;
    // The first usable entry with this word set wins at once; otherwise the last usable entry is
    // returned, or -1 when there is none.
    if (aim.word(8) != 0) return entry;
    last = entry;
  }
  return last;
}

void ap_UtilsGame::stopEffects(int32_t /*value*/) {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet == nullptr) return;
  // Vibration and sound are checked separately, so the lack of one does not keep the other
  // running.
  if (ap_VibeTonzImpl* vibration = midlet->getVibration()) vibration->stop();
  if (ap_Sounds* sound = midlet->getSound()) sound->stopAll();
}
