// The stereo view manager in the TV window: which setup each stereo state
// installs, the viewports and pictures of mono, side by side and anaglyph,
// the anaglyph's eye targets, the camera put back after every frame,
// readArgs, and a failed enableStereo3D. The adaptation's test switch
// makes it report no TV mode, the only road to software stereo.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <typeinfo>

#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Log.h"
#include "ozm_Output.h"
#include "qv_CapturedLog.h"
#include "qv_GL.h"
#include "qv_s3d_Probe.h"
#include "qv_s3d_ViewRenderManager.h"
#include "zelb.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;
using qv::s3d::AnaglyphViewSetup;
using qv::s3d::BaseViewSetup;
using qv::s3d::MonoViewSetup;
using qv::s3d::SideSideViewSetup;
using qv::s3d::ViewRenderManager;
using qvtest::CapturedLog;
namespace probe = qv::s3d::probe;

// The expected numbers in the tests follow from this window size: halves of 640 pixels and lit
// centres at 639.5, 319.5 and 959.5. Many of them are written as literals, so a new size means
// working them out again.
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// One platform start, one window, one renderer and one recording GL table
// for the whole binary.
class StereoWindow : public testing::Environment {
 public:
  // The platform comes up first, then the GL functions, the recorder and last the renderer; keep
  // this order. A fatal failure here makes gtest skip all the tests, so they can use the recorder
  // and the renderer without checking them.
  void SetUp() override {
    static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
    qv::gl::useSystemGL();
    recorder = new probe::GLRecorder();
    ASSERT_NE(qv::RendererImpl::getInstance(), nullptr);
  }
  // Takes the parts down in reverse: the recorder goes before the GL table is removed, and the
  // platform closes last.
  void TearDown() override {
    delete recorder;
    recorder = nullptr;
    qv::gl::installFunctions(nullptr);
    ZELB_SYSTEM_Finalize();
  }
  // Static, so that the tests reach it without the environment object. It is set only between
  // SetUp() and TearDown().
  static inline probe::GLRecorder* recorder = nullptr;
};

// The variable exists only so that the registration runs before main. gtest owns the environment
// and deletes it, so nothing here may do so.
const testing::Environment* const g_window = testing::AddGlobalTestEnvironment(new StereoWindow);

// Asks GL itself and not the manager, so the tests see the viewport that is really in force. The
// array lets one comparison check all four numbers.
std::array<int, 4> glViewport() {
  GLint v[4] = {};
  qv::gl::functions().glGetIntegerv(GL_VIEWPORT, v);
  return {v[0], v[1], v[2], v[3]};
}

class Stereo : public testing::Test {
 protected:
  void SetUp() override {
    // No TV mode is the default for these tests, as the anaglyph needs it. SetupChoice sets its
    // own count afterwards.
    kw_hal_m3g_stereo3d_setModeCountForTesting(0);
    view->m_info = probe::windowRecord(kWidth, kHeight);
  }
  // The TV's stereo state, the mode count and the renderer outlive a test, so each is put back
  // here for the next one. A test that an ASSERT stopped in the middle of an eye view can leave
  // that eye's target bound, which is why the target is released.
  void TearDown() override {
    kw_hal_m3g_stereo3d_disable();
    kw_hal_m3g_stereo3d_setModeCountForTesting(1);
    qv::RendererImpl* renderer = qv::RendererImpl::getInstance();
    if ((renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound) != 0) renderer->releaseTarget();
  }

  // The manager over the view, stereo state set as asked.
  void start(bool stereo, bool anaglyph = false) {
    // The order counts: enableStereo3D() picks the setup, so the anaglyph wish has to be known
    // before it, and without init() no setup would be installed.
    manager.init(&context, qv::RendererImpl::getInstance(), view);
    if (anaglyph) manager.preferAnaglyph();
    manager.enableStereo3D(stereo);
  }

  // The view and the returned scene share one camera object, so a test can still move or turn it
  // through the scene after this call. With the default arguments the eyes are only shifted,
  // without shear or turn.
  probe::TestScene useScene(const char* name, float separation, float focal = 0.0f, bool focalUsed = false) {
    probe::TestScene scene = probe::makeScene(name);
    scene.camera->setEyeSeparation(separation);
    scene.camera->setFocalDistance(focal);
    scene.camera->setFocalDistanceUsed(focalUsed);
    view->m_camera = scene.camera;
    return scene;
  }

  // Renders one frame and returns the window as presented.
  const std::vector<uint8_t>& presentedFrame(qv::SceneImpl& world) {
    // The capture must be armed before the frame, because the picture is taken when the frame is
    // presented at its end. The result refers to the recorder and is not a copy, so use it before
    // asking for another capture.
    StereoWindow::recorder->captureNextPresent(kWidth, kHeight);
    probe::renderFrame(manager, world);
    EXPECT_TRUE(StereoWindow::recorder->captured());
    return StereoWindow::recorder->pixels();
  }

  static std::array<int, 3> pixel(const std::vector<uint8_t>& rgba, int x, int y) {
    // Four bytes a pixel, row after row; the alpha byte is left out of the result. Pixel (640,
    // 360) starts at byte (360 * 1280 + 640) * 4 = 1845760.
    const size_t at = (size_t(y) * kWidth + size_t(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
  }

  // The middle of the lit run of row y between x0 and x1, -1 when none.
  static float litCentre(const std::vector<uint8_t>& rgba, int y, int x0, int x1) {
    // Only the first and last lit pixels count, so a gap between them goes unnoticed. Lit means
    // red above 128, which suits white shapes on black. A run from 600 to 679 gives 639.5, so
    // centres can fall on half pixels.
    int first = -1;
    int last = -1;
    for (int x = x0; x < x1; ++x) {
      if (pixel(rgba, x, y)[0] > 128) {
        if (first < 0) first = x;
        last = x;
      }
    }
    return first < 0 ? -1.0f : (float(first) + float(last)) / 2.0f;
  }

  ozm_Context context{0, nullptr};
  // Declared before the manager, so the manager is destroyed first, while the view and the context
  // still exist.
  intrusive_ptr<qv::s3d::MainRenderViewImpl> view = makeObject<qv::s3d::MainRenderViewImpl>();
  ViewRenderManager manager;
};

// ---- setup choice ---------------------------------------------------------------------------

struct Choice {
  int modeCount;
  bool anaglyph;
  bool enable;
  // A pointer, because std::type_info cannot be copied.
  const std::type_info* setup;
  int32_t views;
  bool stereoReported;
};

// Stereo is already a testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base. The other parameterised suites here do the
// same.
class SetupChoice : public Stereo, public testing::WithParamInterface<Choice> {};

TEST_P(SetupChoice, InstallsTheSetupTheStereoStateAsksFor) {
  const Choice& c = GetParam();
  // Replaces the zero from SetUp(), and must come before start(), where the setup is chosen.
  kw_hal_m3g_stereo3d_setModeCountForTesting(c.modeCount);
  start(c.enable, c.anaglyph);
  ASSERT_NE(manager.getSetup(), nullptr);
  // typeid of a reference to a polymorphic object gives the class of the installed object, not
  // ViewSetup.
  qv::s3d::ViewSetup& setup = *manager.getSetup();
  EXPECT_EQ(typeid(setup), *c.setup);
  EXPECT_EQ(manager.getViewCount(), c.views);
  EXPECT_EQ(manager.isStereo3DEnabled(), c.stereoReported);
  // The TV's own mode is switched only when it offers one.
  EXPECT_EQ(kw_hal_m3g_stereo3d_isEnabled() != 0, c.modeCount > 0 && c.enable);
  if (auto* stereo = dynamic_cast<BaseViewSetup*>(&setup)) {
    EXPECT_EQ(stereo->getProjectionMethod(), &stereo->getOffAxis()) << "a new setup starts with off-axis";
  }
}

// Anaglyph is used only when the TV offers no mode: with one mode the same wish still ends in side
// by side. With stereo off the setup is mono, whatever the other two values are.
INSTANTIATE_TEST_SUITE_P(ModesAnaglyphEnable, SetupChoice,
                         testing::Values(Choice{1, false, true, &typeid(SideSideViewSetup), 2, true},
                                         Choice{1, true, true, &typeid(SideSideViewSetup), 2, true},
                                         Choice{1, true, false, &typeid(MonoViewSetup), 1, false},
                                         Choice{0, false, true, &typeid(SideSideViewSetup), 2, true},
                                         Choice{0, true, true, &typeid(AnaglyphViewSetup), 2, true},
                                         Choice{0, true, false, &typeid(MonoViewSetup), 1, false},
                                         Choice{0, false, false, &typeid(MonoViewSetup), 1, false}));

TEST_F(Stereo, InitInstallsMonoUntilStereoIsEnabled) {
  manager.init(&context, qv::RendererImpl::getInstance(), view);
  ASSERT_NE(manager.getSetup(), nullptr);
  EXPECT_EQ(typeid(*manager.getSetup()), typeid(MonoViewSetup));
  EXPECT_FALSE(manager.isStereo3DEnabled());
  EXPECT_EQ(manager.getStereo3DStrengthFactor(), 1.0f);
}

// ---- mono and side by side --------------------------------------------------------------------

TEST_F(Stereo, MonoDrawsOneViewOnTheWholeWindow) {
  probe::TestScene scene = useScene("quad", 0.5f);
  start(false);
  // The frame is written out step by step, not run through presentedFrame(), so that the viewport
  // can be read in the middle of the view.
  manager.preBeginRenderAllViews();
  ASSERT_EQ(manager.getViewCount(), 1);
  manager.preBeginRenderSingleView(0);
  EXPECT_EQ(glViewport(), (std::array<int, 4>{0, 0, kWidth, kHeight}));
  qv::RendererImpl::getInstance()->render(scene.world.get());
  manager.postEndRenderSingleView();
  // Armed just before postEndRenderAllViews(), the call that presents the frame.
  StereoWindow::recorder->captureNextPresent(kWidth, kHeight);
  manager.postEndRenderAllViews();
  ASSERT_TRUE(StereoWindow::recorder->captured());
  // Columns 0 to 1279 have their middle at 639.5. The camera's separation of 0.5 must not show,
  // since mono draws from the camera's own place.
  EXPECT_NEAR(litCentre(StereoWindow::recorder->pixels(), 360, 0, kWidth), 639.5f, 1.0f);
}

// A width of 1281 splits into two halves of 640.
class SideBySideViewports : public Stereo, public testing::WithParamInterface<int32_t> {};

TEST_P(SideBySideViewports, LeftEyeInTheLeftHalfRightEyeInTheRight) {
  // Set before start(), so the manager meets the parameter's width from its init() on.
  view->m_info = probe::windowRecord(GetParam(), kHeight);
  probe::TestScene scene = useScene("quad", 0.5f);
  start(true);
  manager.preBeginRenderAllViews();
  // Integer division gives 1281 / 2 = 640, so both widths share these viewports, and with the odd
  // one the last column belongs to neither eye.
  const std::array<std::array<int, 4>, 2> expected = {{{0, 0, 640, kHeight}, {640, 0, 640, kHeight}}};
  int32_t views = 0;
  for (int32_t i = 0; i != manager.getViewCount(); ++i, ++views) {
    manager.preBeginRenderSingleView(i);
    EXPECT_EQ(glViewport(), expected[size_t(i)]) << "view " << i;
    qv::RendererImpl::getInstance()->render(scene.world.get());
    manager.postEndRenderSingleView();
  }
  manager.postEndRenderAllViews();
  EXPECT_EQ(views, 2);
}

INSTANTIATE_TEST_SUITE_P(EvenAndOddWidth, SideBySideViewports, testing::Values(1280, 1281));

struct Offset {
  const char* name;
  float separation;
  float focal;
  bool focalUsed;
};

class SideBySideOffset : public Stereo, public testing::WithParamInterface<Offset> {};

TEST_P(SideBySideOffset, QuadAppearsInBothHalvesShiftedByTheSeparation) {
  const Offset& o = GetParam();
  probe::TestScene scene = useScene("quad", o.separation, o.focal, o.focalUsed);
  start(true);
  const std::vector<uint8_t>& picture = presentedFrame(*scene.world);
  // Each eye sits sep/2 beside the camera: a point 5 ahead moves by
  // (sep/2) / 5 times the projection's x scale in that eye's NDC, towards
  // the right for the left eye; the off-axis shear moves both eyes' picture
  // back by sep / (2 F).
  const float xScale = 1.0f / (std::tan(30.0f * 3.1415927f / 180.0f) * 1280.0f / 720.0f);
  // ShiftOnly has no shear: the x scale is about 0.974, so the offset is 0.974 * 0.25 / 5 =
  // 0.0487. FocalBeforeTheQuad has a shear of 0.5 / (2 * 2) = 0.125, which turns the offset to
  // -0.076, so the quad moves the other way in both halves.
  const float shear = o.focalUsed && o.focal > 0.0f ? o.separation / (2.0f * o.focal) : 0.0f;
  const float ndc = xScale * (o.separation / 2.0f) / 5.0f - shear;
  const float halfWidth = 320.0f;
  // One NDC unit is 320 pixels in a half 640 wide. For ShiftOnly that is 15.6 pixels, so the quad
  // is expected at 335.1 on the left and 943.9 on the right.
  EXPECT_NEAR(litCentre(picture, 360, 0, 640), 319.5f + ndc * halfWidth, 1.5f);
  EXPECT_NEAR(litCentre(picture, 360, 640, 1280), 959.5f - ndc * halfWidth, 1.5f);
}

// NoFocalDistanceConfigured asks for the focal distance but leaves it at 0, and must look just
// like ShiftOnly.
INSTANTIATE_TEST_SUITE_P(Separations, SideBySideOffset,
                         testing::Values(Offset{"ShiftOnly", 0.5f, 0.0f, false},
                                         Offset{"WiderShift", 1.0f, 0.0f, false},
                                         Offset{"NoFocalDistanceConfigured", 0.5f, 0.0f, true},
                                         Offset{"FocalBeforeTheQuad", 0.5f, 2.0f, true},
                                         Offset{"FocalBehindTheQuad", 0.5f, 20.0f, true}),
                         [](const testing::TestParamInfo<Offset>& info) { return std::string(info.param.name); });

TEST_F(Stereo, StrengthFactorZeroGivesBothEyesTheCamerasPosition) {
  probe::TestScene scene = useScene("quad", 0.5f, 10.0f, true);
  scene.camera->setTranslation(1.0f, 2.0f, 3.0f);
  start(true);
  // Set after the setup was installed, so the factor has to reach an existing setup too.
  manager.setStereo3DStrengthFactor(0.0f);
  EXPECT_EQ(manager.getStereo3DStrengthFactor(), 0.0f);
  probe::renderFrame(manager, *scene.world);
  const auto& method = dynamic_cast<BaseViewSetup&>(*manager.getSetup()).getOffAxis();
  // Exact comparison: with strength 0 nothing may be added to the position, although the
  // separation is 0.5 and the focal distance is usable.
  for (const qv::Vector4& eye : {method.getLeftPosition(), method.getRightPosition()}) {
    EXPECT_EQ(eye.x, 1.0f);
    EXPECT_EQ(eye.y, 2.0f);
    EXPECT_EQ(eye.z, 3.0f);
  }
}

TEST_F(Stereo, FrameWithoutCameraDrawsBothViewsWithTheCallersCamera) {
  probe::TestScene scene = useScene("quad", 0.5f);
  // The view loses its camera while the scene keeps its own. No eye cameras can be derived, so the
  // quad stays in the middle of both halves.
  view->m_camera.reset();
  start(true);
  const std::vector<uint8_t>& picture = presentedFrame(*scene.world);
  EXPECT_NEAR(litCentre(picture, 360, 0, 640), 319.5f, 1.0f);
  EXPECT_NEAR(litCentre(picture, 360, 640, 1280), 959.5f, 1.0f);
}

// ---- anaglyph ---------------------------------------------------------------------------------

TEST_F(Stereo, AnaglyphMixesTheEyesIntoRedAndCyan) {
  // The object is 0.1 wide, 1 ahead; each eye sees it 0.03 aside, so the
  // two pictures overlap in the middle and each eye alone sees a strip.
  probe::TestScene scene = useScene("object", 0.06f);
  start(true, true);
  const std::vector<uint8_t>& picture = presentedFrame(*scene.world);
  // At the x scale of about 0.974 used above, the left eye sees the object from 12 pixels left to
  // 50 right of the centre, and the right eye the mirror image. A distance of 31 is the middle of
  // the strip that only one eye sees.
  const std::array<int, 3> leftOnly = pixel(picture, 640 + 31, 360);
  const std::array<int, 3> rightOnly = pixel(picture, 640 - 31, 360);
  const std::array<int, 3> both = pixel(picture, 640, 360);
  const std::array<int, 3> neither = pixel(picture, 100, 100);
  // The left eye's picture goes to red and the right eye's to green and blue.
  EXPECT_GE(leftOnly[0], 253);
  EXPECT_LE(leftOnly[1], 2);
  EXPECT_LE(leftOnly[2], 2);
  EXPECT_LE(rightOnly[0], 2);
  EXPECT_GE(rightOnly[1], 253);
  EXPECT_GE(rightOnly[2], 253);
  // (0.997, 0.999, 1.002) of white, the last clamped.
  EXPECT_NEAR(both[0], 254, 1);
  // 0.999 * 255 = 254.7, which rounds to 255. Blue comes out above 1 and is clamped, so its check
  // needs no tolerance.
  EXPECT_NEAR(both[1], 255, 1);
  EXPECT_EQ(both[2], 255);
  EXPECT_EQ(neither, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Stereo, AnaglyphMakesItsEyeTargetsOnceInTheFirstFrame) {
  probe::TestScene scene = useScene("object", 0.06f);
  start(true, true);
  // A cast to a reference throws when another setup is installed, so the test fails here and not
  // on a null pointer later.
  auto& setup = dynamic_cast<AnaglyphViewSetup&>(*manager.getSetup());
  EXPECT_EQ(setup.getComposer(), nullptr) << "nothing is made when the setup is installed";
  EXPECT_EQ(setup.getEyeTarget(0), nullptr);

  // Counted after start(), so the difference below comes from the first frame alone.
  const int32_t imagesBefore = StereoWindow::recorder->eyeImageAllocations();
  manager.preBeginRenderAllViews();
  for (int32_t i = 0; i != manager.getViewCount(); ++i) {
    manager.preBeginRenderSingleView(i);
    // While an eye is drawn the viewport covers that eye's own target of 1024 by 512, not the
    // window.
    EXPECT_EQ(glViewport(), (std::array<int, 4>{0, 0, 1024, 512})) << "eye " << i;
    qv::RendererImpl::getInstance()->render(scene.world.get());
    manager.postEndRenderSingleView();
  }
  manager.postEndRenderAllViews();
  EXPECT_EQ(glViewport(), (std::array<int, 4>{0, 0, kWidth, kHeight})) << "the composition covers the window";
  // Held, so that a target made again could not reuse the address.
  const intrusive_ptr<qv::RenderTargetImpl> left = setup.getEyeTarget(0);
  const intrusive_ptr<qv::RenderTargetImpl> right = setup.getEyeTarget(1);
  ASSERT_TRUE(left && right);
  EXPECT_NE(left, right);
  for (const auto& target : {left, right}) {
    EXPECT_EQ(target->getTarget()->getWidth(), 1024);
    EXPECT_EQ(target->getTarget()->getHeight(), 512);
  }
  const int32_t imagesAfterFirstFrame = StereoWindow::recorder->eyeImageAllocations();
  EXPECT_GT(imagesAfterFirstFrame, imagesBefore);

  // Starts at 1 because the first frame was drawn by hand above; 99 more follow.
  for (int frame = 1; frame < 100; ++frame) probe::renderFrame(manager, *scene.world);
  EXPECT_EQ(setup.getEyeTarget(0), left.get());
  EXPECT_EQ(setup.getEyeTarget(1), right.get());
  EXPECT_EQ(StereoWindow::recorder->eyeImageAllocations(), imagesAfterFirstFrame) << "no eye image after frame 1";
}

// ---- the camera after a frame -------------------------------------------------------------------

struct Restore {
  const char* name;
  bool stereo;
  bool anaglyph;
  // The text given to readArgs(); null leaves the setup's own off-axis method in place.
  const char* method;
  float focal;
};

class CameraRestore : public Stereo, public testing::WithParamInterface<Restore> {};

TEST_P(CameraRestore, TranslationOrientationAndPerspectiveComeBackAfterEveryFrame) {
  const Restore& r = GetParam();
  probe::TestScene scene = useScene("quad", 0.3f, r.focal, true);
  scene.camera->setTranslation(0.5f, -0.25f, 2.0f);
  scene.camera->setOrientation(10.0f, 0.0f, 1.0f, 0.0f);
  scene.camera->setPerspective(50.0f, 1.5f, 0.5f, 80.0f);
  start(r.stereo, r.anaglyph);
  // Only after start(), since the method belongs to the installed setup and a new one begins with
  // off-axis.
  if (r.method != nullptr) manager.readArgs(r.method);

  float before[3];
  scene.camera->getTranslation(&before[0], &before[1], &before[2]);
  const qv::Quat4 orientation = scene.camera->getOrientationQuat();
  float projection[16];
  std::copy(scene.camera->getProjectionMatrix(), scene.camera->getProjectionMatrix() + 16, projection);

  for (int frame = 0; frame < 3; ++frame) {
    manager.preBeginRenderAllViews();
    for (int32_t i = 0; i != manager.getViewCount(); ++i) {
      manager.preBeginRenderSingleView(i);
      // Checked during each view, when the eye's matrix is in the camera. In the rows with focal
      // distance 0, a division by it would show up here as an infinity or NaN.
      for (int e = 0; e < 16; ++e) ASSERT_TRUE(std::isfinite(scene.camera->getProjectionMatrix()[e])) << e;
      qv::RendererImpl::getInstance()->render(scene.world.get());
      manager.postEndRenderSingleView();
    }
    manager.postEndRenderAllViews();

    float after[3];
    scene.camera->getTranslation(&after[0], &after[1], &after[2]);
    // Exact equality over three frames: the saved values must be put back as they were. Adding and
    // then subtracting the eye shift could leave a rounding error that grows with every frame.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    const qv::Quat4& q = scene.camera->getOrientationQuat();
    EXPECT_EQ(q.x, orientation.x);
    EXPECT_EQ(q.y, orientation.y);
    EXPECT_EQ(q.z, orientation.z);
    EXPECT_EQ(q.w, orientation.w);
    // Off-axis switches the camera to GENERIC for its eyes, so the type has to be restored along
    // with the four perspective values.
    EXPECT_EQ(scene.camera->getProjectionType(), qv::ICamera::PERSPECTIVE);
    float fovy, aspect, fNear, fFar;
    scene.camera->getPerspective(fovy, aspect, fNear, fFar);
    EXPECT_EQ(fovy, 50.0f);
    EXPECT_EQ(aspect, 1.5f);
    EXPECT_EQ(fNear, 0.5f);
    EXPECT_EQ(fFar, 80.0f);
    for (int e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(scene.camera->getProjectionMatrix()[e], projection[e]) << e;
  }
}

INSTANTIATE_TEST_SUITE_P(SetupsAndMethods, CameraRestore,
                         testing::Values(Restore{"Mono", false, false, nullptr, 4.0f},
                                         Restore{"SideBySideOffAxis", true, false, nullptr, 4.0f},
                                         Restore{"SideBySideToeIn", true, false, "method toe-in", 4.0f},
                                         Restore{"SideBySideNoFocalDistance", true, false, nullptr, 0.0f},
                                         Restore{"SideBySideToeInNoFocalDistance", true, false, "method toe-in", 0.0f},
                                         Restore{"AnaglyphOffAxis", true, true, nullptr, 4.0f},
                                         Restore{"AnaglyphToeIn", true, true, "method toe-in", 4.0f}),
                         [](const testing::TestParamInfo<Restore>& info) { return std::string(info.param.name); });

TEST_F(Stereo, ParallelCameraGetsNoEyeCameraButKeepsItsTranslation) {
  probe::TestScene scene = useScene("quad", 0.5f, 5.0f, true);
  // Replaces the perspective after useScene(), so the separation and the focal distance are still
  // set and must be ignored.
  scene.camera->setParallel(4.0f, 16.0f / 9.0f, 0.1f, 100.0f);
  scene.camera->setTranslation(0.25f, 0.0f, 0.0f);
  start(true);
  const std::vector<uint8_t>& picture = presentedFrame(*scene.world);
  // Both eyes identical: the quad at the same place in both halves.
  EXPECT_NEAR(litCentre(picture, 360, 0, 640) + 640.0f, litCentre(picture, 360, 640, 1280), 0.5f);
  float x, y, z;
  scene.camera->getTranslation(&x, &y, &z);
  EXPECT_EQ(x, 0.25f);
  EXPECT_EQ(scene.camera->getProjectionType(), qv::ICamera::PARALLEL);
}

// ---- readArgs ---------------------------------------------------------------------------------

struct Args {
  const char* name;
  bool stereo;
  const char* text;
  // The whole expected log, not a part of it, so an empty text means that nothing at all may be
  // logged.
  const char* log;
  bool toeIn;
};

class ReadArgs : public Stereo, public testing::WithParamInterface<Args> {};

TEST_P(ReadArgs, SelectsTheMethodAndLogsIt) {
  const Args& a = GetParam();
  start(a.stereo);
  // Created after start(), so that only the output of readArgs() is compared.
  CapturedLog log;
  manager.readArgs(a.text);
  EXPECT_EQ(log.read(), a.log);
  // With stereo off the mono setup has no projection method to look at, so that row checks only
  // the empty log.
  if (auto* setup = dynamic_cast<BaseViewSetup*>(manager.getSetup())) {
    EXPECT_EQ(setup->getProjectionMethod() == &setup->getToeIn(), a.toeIn);
  }
}

// Spaces, tabs and carriage returns all separate words. Each selection is applied and logged in
// turn, so the row with two of them logs both and ends with off-axis.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadArgs,
    testing::Values(Args{"ToeInWithTokensBefore", true, "a b method toe-in", "type set to toe-in\n", true},
                    Args{"StereoOff", false, "a b method toe-in", "", false},
                    Args{"UnknownValue", true, "method sideways", "", false},
                    Args{"MethodWithoutValue", true, "method", "", false},
                    Args{"TabsAndCarriageReturns", true, "x\tmethod\rtoe-in", "type set to toe-in\n", true},
                    Args{"LastSelectionWins", true, "method toe-in method off-axis",
                         "type set to toe-in\ntype set to off-axis\n", false},
                    Args{"EmptyText", true, "", "", false}),
    [](const testing::TestParamInfo<Args>& info) { return std::string(info.param.name); });

TEST_F(Stereo, ANewSetupStartsWithOffAxisAgain) {
  start(true);
  manager.readArgs("method toe-in");
  // Enabling stereo again replaces the setup even though it was already on, and the toe-in choice
  // goes with the old one. Arguments must be read again after each such call.
  manager.enableStereo3D(true);
  auto& setup = dynamic_cast<BaseViewSetup&>(*manager.getSetup());
  EXPECT_EQ(setup.getProjectionMethod(), &setup.getOffAxis());
}

// ---- failure ----------------------------------------------------------------------------------

TEST_F(Stereo, EyeTargetFailureIsLoggedAndTheNextFrameTriesAgain) {
  probe::TestScene scene = useScene("object", 0.06f);
  start(true, true);
  auto& setup = dynamic_cast<AnaglyphViewSetup&>(*manager.getSetup());
  qv::RendererImpl* renderer = qv::RendererImpl::getInstance();
  // Leaves the context one step below its depth limit, so that making the eye targets fails with a
  // stack overflow error.
  context.m_depth = context.m_depthLimit - 1;
  CapturedLog log;
  manager.preBeginRenderAllViews();
  for (int32_t i = 0; i != manager.getViewCount(); ++i) {
    manager.preBeginRenderSingleView(i);
    EXPECT_EQ(renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound, 0u) << "no eye target to bind";
    manager.postEndRenderSingleView();
  }
  manager.postEndRenderAllViews();
  const std::string report = "Render failed: \n    err: stack overflow\n    msg: \n";
  // The same report appears twice in this frame of two views, and nothing else is logged.
  EXPECT_EQ(log.read(), report + report);
  // The error is cleared and the depth is back where it was, so the failure does not leak into
  // later work on the same context.
  EXPECT_EQ(context.m_errorCode, 0);
  EXPECT_EQ(context.m_depth, context.m_depthLimit - 1);
  EXPECT_EQ(setup.getComposer(), nullptr);
  EXPECT_EQ(setup.getEyeTarget(0), nullptr);
  EXPECT_EQ(renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound, 0u);

  // With room on the context again, the next frame makes the composer and both targets by itself;
  // stereo need not be enabled anew.
  context.m_depth = 0;
  const std::vector<uint8_t>& picture = presentedFrame(*scene.world);
  EXPECT_NE(setup.getComposer(), nullptr);
  EXPECT_NE(setup.getEyeTarget(0), nullptr);
  EXPECT_NE(setup.getEyeTarget(1), nullptr);
  // The middle pixel lies where both eyes see the object, so its red is near 254 only if the left
  // eye's picture was really drawn and composed.
  EXPECT_GE(pixel(picture, 640, 360)[0], 250);
}

TEST_F(Stereo, EnableBeforeInitKeepsTheStateForInit) {
  // Without a context or view no setup can be made yet. The call only records the state, and
  // init() then installs side by side where it would otherwise choose mono.
  manager.enableStereo3D(true);
  EXPECT_EQ(manager.getSetup(), nullptr);
  EXPECT_EQ(manager.getViewCount(), 0);
  manager.init(&context, qv::RendererImpl::getInstance(), view);
  ASSERT_NE(manager.getSetup(), nullptr);
  EXPECT_EQ(typeid(*manager.getSetup()), typeid(SideSideViewSetup));
}

TEST_F(Stereo, EnableAtTheDepthLimitLogsAndLeavesNoSetup) {
  probe::TestScene scene = useScene("quad", 0.5f);
  manager.init(&context, qv::RendererImpl::getInstance(), view);
  context.m_depth = context.m_depthLimit - 1;
  CapturedLog log;
  manager.enableStereo3D(true);
  EXPECT_EQ(log.read(), "FAILED: \n    err: stack overflow\n    msg: \n");
  EXPECT_EQ(context.m_errorCode, 0);
  EXPECT_EQ(context.m_depth, context.m_depthLimit - 1);
  // init() had installed a mono setup, and it is gone too: a failed switch leaves none, not the
  // old one.
  EXPECT_EQ(manager.getSetup(), nullptr);
  EXPECT_TRUE(manager.isStereo3DEnabled()) << "the stereo state chosen before the scope stays";
  // The frame calls do nothing without a setup.
  EXPECT_EQ(manager.getViewCount(), 0);
  // Passes if it returns without a crash; a whole frame must get through with no setup and no
  // views.
  probe::renderFrame(manager, *scene.world);

  context.m_depth = 0;
  // A second call with room on the context is enough to recover, without another init().
  manager.enableStereo3D(true);
  ASSERT_NE(manager.getSetup(), nullptr);
  EXPECT_EQ(manager.getViewCount(), 2);
}

}  // namespace
