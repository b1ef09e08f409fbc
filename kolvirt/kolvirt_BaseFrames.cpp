#include "kolvirt_BaseFrames.h"

#include "ozm_Debug.h"
#include "ozm_Profiler.h"

TestBaseFrame::TestBaseFrame(ozm_Context* context) : dk_Frame(context) {
  // The profiler's table has a fixed number of rows: a process that makes
  // frames again (the tests) must not take a new row for each.
  static const int32_t point = ozm_ProfilerCreatePoint("main-loop", "", 0);
  mainLoopPoint = point;
  lastTick = int(ozm_DbgGetTickCount());
}

TestBaseFrame::~TestBaseFrame() {
  // The hooks point at this frame: none may outlive it.
  ozm_DbgSetDrawTextFunc(nullptr, nullptr);
}

void TestBaseFrame::onCreate() {
  debugDraw = createDebugDraw();
  debugDrawInitialised = false;
  installDebugTextHooks();
}

void TestBaseFrame::onUpdate(const kw_vm_tagRenderTargetInfo&) {
  const int now = int(ozm_DbgGetTickCount());
  lastFrameTime = now - lastTick;
  lastTick = now;
  ozm_ProfilerBeginFrame();
  // As the engine's measured scopes: nothing is timed until a reader of
  // the statistics attaches the profiler.
  mainLoopEntered = ozm_profilerAttached != 0 && mainLoopPoint >= 0;
  if (mainLoopEntered) ozm_ProfilerEnterPoint(mainLoopPoint);
}

void TestBaseFrame::onAfterUpdate() {
  if (!mainLoopEntered) return;
  mainLoopEntered = false;
  // The profiler counts microseconds; the frame time is in milliseconds.
  ozm_ProfilerLeavePoint(mainLoopPoint, lastFrameTime > 0 ? uint64_t(lastFrameTime) * 1000u : 0u);
}

void TestBaseFrame::onDrawDebug(const kw_vm_tagRenderTargetInfo&) {}

void TestBaseFrame::countFrame(uint64_t nowMs) {
  fpsCounter.push(nowMs);
  if (!fpsEnabled) return;
  if (fpsDisplayed && nowMs - lastFpsDisplay <= kFpsDisplayIntervalMs) return;
  fpsDisplayed = true;
  lastFpsDisplay = nowMs;
  fpsCounter.display();
}

void TestBaseFrame::drawDebugOverlay(const kw_vm_tagRenderTargetInfo& info) {
  if (!debugDrawEnabled || !debugDraw) return;
  if (!debugDrawInitialised) {
    debugDraw->init();
    debugDrawInitialised = true;
  }
  onDrawDebug(info);
}

void TestBaseFrame::installDebugTextHooks() {
  ozm_DbgSetDrawTextFunc(
      [](void* context, int, int y, const char*) {
        auto* frame = static_cast<TestBaseFrame*>(context);
        frame->debugTextCount = y == frame->debugTextY ? frame->debugTextCount + 1 : 0;
        frame->debugTextY = y;
      },
      this);
  ozm_DbgSetDrawTextWidthFunc([](void*, const char*) { return 1; });
  ozm_DbgSetDrawTextHeightFunc([](void*) { return 1; });
  ozm_DbgSetDrawTextSurfaceWidthFunc([](void*) { return 10; });
  ozm_DbgSetDrawTextSurfaceHeightFunc([](void*) { return 10; });
}

void SoccerBaseFrame::onCreate() {
  TestBaseFrame::onCreate();
  physicsDebugDrawer = std::make_unique<BulletDebugDrawer>(*debugDraw, physicsScale);
  renderer = new qv::RendererImpl();
  renderer->setAlphaWriteDisabled(true);
}

void SoccerBaseFrame::onDestroy() { renderer.reset(); }
