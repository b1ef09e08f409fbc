/*
 * Checks how a light stores its settings, and when it may go away while the renderer still lists
 * it. The first tests set colours, attenuation and spot values on a fresh light and compare the
 * getters and the stored fixed-point fields. The later ones use the light table of the
 * m3g_Graphics3D instance, which holds lights without counting a reference. A release asked for
 * while a light is listed is therefore put off through releasePending and carried out when the
 * table lets the light go.
 */
#include "M3gTest.h"

#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Light.h"

namespace {

class LightTest : public FrameworkTest {};

TEST_F(LightTest, Defaults) {
  com_Ref<m3g_Light> light(new m3g_Light());
  EXPECT_EQ(light->getMode(), m3g_Light::DIRECTIONAL);
  EXPECT_EQ(static_cast<uint32_t>(light->getColor()), 0xFFFFFFFFu);
  EXPECT_EQ(light->getConstantAttenuation(), 1.0f);
  EXPECT_EQ(light->getSpotAngle(), 45.0f);
  EXPECT_EQ(light->getClassBits(), 66);
  EXPECT_EQ(light->scope, -1);
}

// A channel byte is widened by multiplying it by 257, so 0xFF becomes 65535 and 0x80 becomes
// 32896, and getColor has to narrow that back to the same byte. Red is entry 0 and alpha is entry
// 3, although alpha is the top byte of the packed colour.
TEST_F(LightTest, ColourBytesRoundTrip) {
  com_Ref<m3g_Light> light(new m3g_Light());
  light->setColor(static_cast<int32_t>(0x80FF0000u));
  EXPECT_EQ(light->color[0], 65535);
  EXPECT_EQ(light->color[1], 0);
  EXPECT_EQ(light->color[2], 0);
  EXPECT_EQ(light->color[3], 128 * 257);
  EXPECT_EQ(static_cast<uint32_t>(light->getColor()), 0x80FF0000u);
  for (uint32_t argb : {0x00000000u, 0xFFFFFFFFu, 0x01020304u, 0x7F80FE01u}) {
    light->setColor(static_cast<int32_t>(argb));
    EXPECT_EQ(static_cast<uint32_t>(light->getColor()), argb);
  }
}

TEST_F(LightTest, SettersRefuseValuesOutsideTheirRange) {
  struct Case {
    const char* name;
    void (*call)(m3g_Light&);
    bool accepted;
  };
  const Case cases[] = {
      {"attenuation 0 0 0", [](m3g_Light& l) { l.setAttenuation(0, 0, 0); }, false},
      {"attenuation 1 -1 0", [](m3g_Light& l) { l.setAttenuation(1, -1, 0); }, false},
      {"attenuation 0 1 0", [](m3g_Light& l) { l.setAttenuation(0, 1, 0); }, true},
      {"spot angle 90", [](m3g_Light& l) { l.setSpotAngle(90); }, true},
      {"spot angle 90.5", [](m3g_Light& l) { l.setSpotAngle(90.5f); }, false},
      {"spot angle -1", [](m3g_Light& l) { l.setSpotAngle(-1); }, false},
      {"spot exponent 128", [](m3g_Light& l) { l.setSpotExponent(128); }, true},
      {"spot exponent 129", [](m3g_Light& l) { l.setSpotExponent(129); }, false},
      {"mode 131", [](m3g_Light& l) { l.setMode(131); }, true},
      {"mode 132", [](m3g_Light& l) { l.setMode(132); }, false},
      {"mode 127", [](m3g_Light& l) { l.setMode(127); }, false},
  };
  for (const Case& c : cases) {
    // An exception stays pending until it is cleared, so a refused row would otherwise fail the
    // accepted row after it.
    com_Exception::clear();
    com_Ref<m3g_Light> light(new m3g_Light());
    c.call(*light);
    EXPECT_EQ(pendingName(), c.accepted ? "" : "java/lang/IllegalArgumentException") << c.name;
    // A refused setter must leave the defaults in place. 0x10000 is 1.0 in 16.16, so attenuation 0
    // 0 0 would show up here as a changed constant term if it were stored before the check.
    if (!c.accepted) {
      EXPECT_EQ(light->constantAttenuation, 0x10000) << c.name;
      EXPECT_EQ(light->linearAttenuation, 0) << c.name;
      EXPECT_EQ(light->spotAngle, 45 * 0x10000) << c.name;
      EXPECT_EQ(light->spotExponent, 0) << c.name;
      EXPECT_EQ(light->mode, m3g_Light::DIRECTIONAL) << c.name;
    }
  }
}

TEST_F(LightTest, AcceptedValuesAreStoredIn1616) {
  com_Ref<m3g_Light> light(new m3g_Light());
  // 0.5 times 65536 is 0x8000, and the exponent 1.5 below becomes 0x18000. The negative intensity
  // after it is accepted as it stands.
  light->setAttenuation(0.5f, 0.25f, 2);
  EXPECT_EQ(light->constantAttenuation, 0x8000);
  EXPECT_EQ(light->getLinearAttenuation(), 0.25f);
  EXPECT_EQ(light->getQuadraticAttenuation(), 2.0f);
  light->setSpotExponent(1.5f);
  EXPECT_EQ(light->spotExponent, 0x18000);
  light->setIntensity(-3.0f);
  EXPECT_EQ(light->getIntensity(), -3.0f);
}

// Animation goes through updateProperty, which clamps out-of-range numbers where the setters
// refuse them. A full channel is 0x10000 on this path, while setColor stores 65535 for a full
// byte.
TEST_F(LightTest, AnimatedValuesAreClamped) {
  com_Ref<m3g_Light> light(new m3g_Light());
  uint8_t handled = 0;
  const float rgb[3] = {2.0f, 0.5f, -1.0f};
  light->updateProperty(m3g_COLOR, rgb, 3, &handled);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(light->color[0], 0x10000);
  EXPECT_EQ(light->color[1], 0x8000);
  EXPECT_EQ(light->color[2], 0);
  EXPECT_EQ(light->color[3], 0x10000);
  const float angle = 120.0f;
  light->updateProperty(m3g_SPOT_ANGLE, &angle, 1, &handled);
  EXPECT_EQ(light->spotAngle, 90 * 0x10000);
  const float exponent = -2.0f;
  light->updateProperty(m3g_SPOT_EXPONENT, &exponent, 1, &handled);
  EXPECT_EQ(light->spotExponent, 0);
  const float intensity = 7.0f;
  light->updateProperty(m3g_INTENSITY, &intensity, 1, &handled);
  EXPECT_EQ(light->intensity, 7.0f);
}

TEST_F(LightTest, CreationIgnoresAnEarlierPendingException) {
  com_Exception::raise(com_Exception::IOException);
  com_Ref<m3g_Light> light;
  m3g_Light::create(light.slot());
  ASSERT_TRUE(light);
  light->setColor(0x112233);
  // Marked by hand so that the copy can be seen to start without a pending release of its own.
  light->releasePending = 1;
  com_Ref<m3g_Light> copy;
  m3g_Light::createCopy(light.get(), copy.slot());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getColor(), 0x112233);
  EXPECT_EQ(copy->releasePending, 0);
}

class LightReleaseTest : public FrameworkTest {
 protected:
  // The renderer is shut down first, while the framework is still up, so that no light table is
  // carried into the next test.
  void TearDown() override {
    m3g_Graphics3D::shutdown();
    FrameworkTest::TearDown();
  }
};

// Whether a light was destroyed, seen through a reference that the test
// keeps on an object only the light holds.
struct Watched {
  com_Ref<m3g_Light> light;
  m3g_Light* raw;
};

// The count is 2 on return, one for w.light and one added by hand. A later count of 1 means that
// releaseOrDefer dropped its reference, and 2 means that it was put off.
Watched watchedLight() {
  Watched w{com_Ref<m3g_Light>(new m3g_Light()), nullptr};
  w.raw = w.light.get();
  w.raw->addRef();  // the reference releaseOrDefer drops
  return w;
}

TEST_F(LightReleaseTest, UnlistedLightIsReleasedAtOnce) {
  Watched w = watchedLight();
  EXPECT_EQ(w.raw->getRefCount(), 2);
  m3g_Light::releaseOrDefer(w.raw);
  EXPECT_EQ(w.raw->getRefCount(), 1);
  m3g_Graphics3D::getInstance(true);
  m3g_Light::releaseOrDefer(nullptr);
}

// The same light sits in slots 0 and 1, and listing it leaves the count at 2. The release is then
// only noted, and it happens once, when slot 0 is replaced; slot 1 has to be emptied in the same
// step, or it would point to a light that may be gone.
TEST_F(LightReleaseTest, ListedLightWaitsUntilTheTableLetsItGo) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  Watched w = watchedLight();
  m3g_Transform place;
  place.postTranslate(1, 2, 3);
  EXPECT_EQ(renderer->addLight(w.raw, &place), 0);
  EXPECT_EQ(renderer->addLight(w.raw, nullptr), 1);
  EXPECT_EQ(renderer->lightTransforms[0].m[3], 1.0f);
  EXPECT_TRUE(renderer->lightTransforms[1].isIdentity());
  m3g_Light::releaseOrDefer(w.raw);
  EXPECT_EQ(w.raw->releasePending, 1);
  EXPECT_EQ(w.raw->getRefCount(), 2);
  // Replacing one slot lets go of every slot holding it.
  com_Ref<m3g_Light> other(new m3g_Light());
  renderer->setLight(0, other.get(), nullptr);
  EXPECT_EQ(w.raw->getRefCount(), 1);
  EXPECT_EQ(renderer->lights[1], nullptr);
  EXPECT_EQ(renderer->lights[0], other.get());
  EXPECT_FALSE(renderer->listsLight(w.raw));
}

TEST_F(LightReleaseTest, ALightDestroyedWhileListedLeavesTheTable) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Light> light(new m3g_Light());
  renderer->addLight(light.get(), nullptr);
  renderer->addLight(light.get(), nullptr);
  // This drops the sole reference, so the light is destroyed here and must take itself out of both
  // slots. The reset below then meets slots that are already null.
  light.reset();
  EXPECT_EQ(renderer->lights[0], nullptr);
  EXPECT_EQ(renderer->lights[1], nullptr);
  renderer->resetLights();
}

TEST_F(LightReleaseTest, ResetLetsDeferredLightsGo) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  Watched w = watchedLight();
  com_Ref<m3g_Light> kept(new m3g_Light());
  renderer->addLight(kept.get(), nullptr);
  renderer->addLight(w.raw, nullptr);
  m3g_Light::releaseOrDefer(w.raw);
  renderer->resetLights();
  EXPECT_EQ(renderer->lightCount, 0);
  // Only the light with a noted release loses a reference. The kept one was listed too but still
  // counts 1, since nobody had released it.
  EXPECT_EQ(w.raw->getRefCount(), 1);
  EXPECT_EQ(kept->getRefCount(), 1);
  EXPECT_EQ(kept->releasePending, 0);
  for (int i = 0; i < m3g_Graphics3D::MaxLights; ++i) renderer->addLight(kept.get(), nullptr);
  EXPECT_EQ(renderer->addLight(kept.get(), nullptr), -1);
  renderer->setLight(8, kept.get(), nullptr);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
}

}  // namespace
