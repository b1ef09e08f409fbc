// The two layers under the soccer frame: the development layer (frame time
// and profiler around every update, the developer overlay with its frame
// rate, the engine's debug-text hooks) and the soccer base (the renderer,
// the physics scale and the drawer through which Bullet shows its world).
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>

#include "DebugDraw.h"
#include "DebugSeries.h"
#include "dk_Frame.h"
#include "qv_Renderer.h"

class TestBaseFrame : public dk_Frame {
 public:
  // Texts of the frame rate come at most this often.
  static constexpr uint64_t kFpsDisplayIntervalMs = 3000;

  explicit TestBaseFrame(ozm_Context* context);
  ~TestBaseFrame() override;

  // Makes the overlay's drawer (no GL work yet) and installs the hooks.
  void onCreate() override;
  // The frame time since the previous update, then a new profiler frame
  // with the main loop's point entered (while a profiler is attached).
  void onUpdate(const kw_vm_tagRenderTargetInfo& info) override;
  // Leaves the main loop's point, timed by the frame time.
  virtual void onAfterUpdate();
  // What the overlay draws; nothing at this layer.
  virtual void onDrawDebug(const kw_vm_tagRenderTargetInfo& info);

  // Once an update, with the frame's stamp (ms): the frame-rate counter
  // takes it, and while `fpsEnabled` the rate goes to the debug text at
  // most every kFpsDisplayIntervalMs.
  void countFrame(uint64_t nowMs);
  // Once an update, with the window's target bound after everything else
  // is drawn: while `debugDrawEnabled`, the overlay (its drawer's GL
  // objects made the first time).
  void drawDebugOverlay(const kw_vm_tagRenderTargetInfo& info);

  // The engine's debug-text hooks, with this frame as their context until
  // it is destroyed. They count the texts of a line and draw nothing.
  void installDebugTextHooks();

  // The profiler's "main-loop" point, one for the process.
  int32_t mainLoopPoint = -1;
  int lastTick = 0;
  int lastFrameTime = 0;
  std::unique_ptr<IDebugDraw> debugDraw;
  // The debug-text hook's state: how many texts in a row were drawn on one
  // line, and that line.
  int debugTextY = 0;
  int debugTextCount = 0;
  // The overlay and the frame-rate text; off unless the configuration
  // asks ("debug.draw.enabled", "debug.fps.enabled").
  bool debugDrawEnabled = false;
  bool fpsEnabled = false;
  FpsCounter fpsCounter;

 private:
  bool debugDrawInitialised = false;
  bool mainLoopEntered = false;
  bool fpsDisplayed = false;
  uint64_t lastFpsDisplay = 0;
};

class SoccerBaseFrame : public TestBaseFrame {
 public:
  explicit SoccerBaseFrame(ozm_Context* context) : TestBaseFrame(context) {}

  // The development layer's creation, the Bullet drawer over the overlay's
  // drawer, and the renderer (which makes the GL context) with every draw
  // kept from writing the alpha channel.
  void onCreate() override;
  void onDestroy() override;

  boost::intrusive_ptr<qv::RendererImpl> renderer;
  // Set once the soccer frame's creation is complete: input waits for it.
  bool created = false;
  // Physics lengths are scene lengths times this.
  float physicsScale = 0.01f;
  // Handed to each game mode as its Bullet world's debug drawer. It and
  // the renderer go before the development layer's overlay drawer, which
  // it draws through.
  std::unique_ptr<BulletDebugDrawer> physicsDebugDrawer;
};
