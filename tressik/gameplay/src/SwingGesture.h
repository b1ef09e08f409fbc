// The motion remote's swing becomes a kick: samples collected between the
// OK press and its release (or a fixed time), reduced to a mean rotation
// rate, a mean gravity-free acceleration and a duration, mapped through the
// kick position's tuning to a central and a torque impulse in the camera's
// axes, turned into world axes and applied to the ball.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "DebugSeries.h"
#include "GestureMapping.h"
#include "dk_Frame.h"

class btRigidBody;
class btVector3;
class IDebugDraw;
struct kw_vm_tagRenderTargetInfo;
namespace qv {
class RendererImpl;
}

class SwingGesture {
 public:
  struct SensorEvent {
    uint64_t time;  // milliseconds of the monotonic clock
    glm::vec3 value;
  };

  // Samples shared by the sensor thread, which appends, and the main
  // thread, which empties and copies. A buffer keeps at most the last
  // kWindowMs of samples and never more than kMaxSamples of them.
  class ConcurrentContainerXXX {
   public:
    static constexpr uint64_t kWindowMs = 10000;
    static constexpr size_t kMaxSamples = 10000;

    void append(const SensorEvent& sample);
    void clear();
    size_t size() const;
    std::vector<SensorEvent> copy() const;
    size_t capacity() const;

   private:
    std::vector<SensorEvent> m_samples;
    mutable std::mutex m_mutex;
  };

  using Clock = std::function<uint64_t()>;

  SwingGesture();

  // Sensor thread. Samples are kept only while a swing collects them.
  void onAccelerometer(const dk_AccelerometerEvent& event);
  void onSensorGyro(const dk_SensorGyroEvent& event);
  void onSensorOrientation(const dk_SensorOrientationEvent& event);

  // Main thread: empties both buffers and starts collecting.
  void startCollecting();
  // Main thread: stops collecting; the samples stay for the evaluation.
  void stopCollecting() { m_collecting.store(false); }

  // False, with the outputs untouched, when no accelerometer sample was
  // collected or the impulse would not be finite (logged).
  bool getImpulse(btVector3& central, btVector3& torque);
  // The mapping step over the stored results.
  void getImpulserForGestureResults(btVector3& central, btVector3& torque);

  bool gyroSeen() const { return m_gyroSeen.load(); }
  bool accelSeen() const { return m_accelSeen.load(); }
  bool orientationSeen() const { return m_orientationSeen.load(); }
  glm::vec3 lastAccel() const;
  glm::vec3 lastGyro() const;
  glm::quat lastOrientation() const;

  // The debug series fill only while the overlay shows them, and keep the
  // last kWindowMs when they do. Switching it off forgets them.
  void setDebugSeries(bool on);
  // A copy of one series (0-2 accelerometer axes, 3-5 gyro axes, 6 swing
  // starts), for the overlay and for tests.
  debug_draw::Meterings debugSeries(int index) const;
  size_t debugSeriesSize() const;
  // The debug view, on the main thread while the overlay is on (it turns
  // the series on): the last accelerometer, gyro and orientation readings
  // in three panels along the target's lower edge, and the six sensor
  // series of the last kWindowMs with the swing starts in plots at its top.
  // A kind never seen shows made-up motion instead.
  void drawDebug(IDebugDraw& draw, qv::RendererImpl& renderer, const kw_vm_tagRenderTargetInfo& target);

  // Milliseconds of the monotonic clock; tests step their own.
  void setClock(Clock clock) { m_clock = std::move(clock); }
  uint64_t now() const { return m_clock(); }

  std::vector<SensorEvent> gyroCopy;
  std::vector<SensorEvent> accelCopy;
  ConcurrentContainerXXX accelBuffer;
  ConcurrentContainerXXX gyroBuffer;
  // Follows the game mode's loader; pulled once a kick.
  attr::Attr<GestureMapping> mapping;

  // Results of the last evaluation.
  glm::vec3 gyroMean{0.0f};
  glm::vec3 accelVector{0.0f};
  float gestureTime = 0.0f;

 private:
  // One reading of the sensor thread: last value, seen flag, the swing's
  // buffer when it collects, the overlay's series when it shows them.
  void record(glm::vec3& last, std::atomic<bool>& seen, ConcurrentContainerXXX& buffer, int series,
              const glm::vec3& value);
  void appendDebug(int first, uint64_t time, const glm::vec3& value);

  Clock m_clock;
  mutable std::mutex m_readingsMutex;
  glm::vec3 m_lastAccel{0.0f};
  glm::vec3 m_lastGyro{0.0f};
  glm::quat m_lastOrientation{1.0f, 0.0f, 0.0f, 0.0f};
  std::atomic<bool> m_gyroSeen{false};
  std::atomic<bool> m_accelSeen{false};
  std::atomic<bool> m_orientationSeen{false};
  std::atomic<bool> m_collecting{false};

  mutable std::mutex m_debugMutex;
  std::atomic<bool> m_debugOn{false};
  debug_draw::Meterings m_series[7];
};

// Applies a kick's impulses to a body; the base leaves them in the axes
// they come in.
class Swinger {
 public:
  explicit Swinger(float scale) : scale(scale) {}
  virtual ~Swinger() = default;

  virtual glm::vec3 adjustImpulse(const glm::vec3& v) { return v; }
  virtual glm::vec3 adjustTorqueImpulse(const glm::vec3& v) { return v; }
  void applyImpulses(btRigidBody* body, const glm::vec3& central, const glm::vec3& torque);

  // Physics lengths are scene lengths times this.
  float scale;
};

// Turns a vector in a camera's axes into world axes by the inverse of the
// view matrix's rotation part.
glm::vec3 cameraToWorld(const glm::mat4& view, const glm::vec3& v);

class PlayerController {
 public:
  virtual ~PlayerController() = default;
  virtual void applyImpulses(const glm::vec3& central, const glm::vec3& torque) = 0;
};

// What the swing needs of a game mode:
//   bool readyToKick()       the kick state is ReadyToKick
//   btRigidBody* ballBody()  null while there is no ball
//   void kicked()
//   glm::mat4 cameraView()   the active camera's view matrix
template <class Mode>
class GameModeSwinger : public PlayerController, public Swinger {
 public:
  GameModeSwinger(Mode& mode, float scale) : Swinger(scale), mode(mode) {}

  void applyImpulses(const glm::vec3& central, const glm::vec3& torque) override {
    if (btRigidBody* body = mode.ballBody()) Swinger::applyImpulses(body, central, torque);
  }
  glm::vec3 adjustImpulse(const glm::vec3& v) override { return cameraToWorld(mode.cameraView(), v); }
  glm::vec3 adjustTorqueImpulse(const glm::vec3& v) override { return cameraToWorld(mode.cameraView(), v); }

  Mode& mode;
};

// The swing's timing as "data/gesture_config/main.txt" asks for it.
struct SwingTiming {
  bool timed = false;
  float duration = 0.0f;
};
// Untimed unless the file's first line is "gesture_fixed_time_interval"
// followed by a finite number of seconds.
SwingTiming readSwingTiming();

// Plays a swing once the mode is ready: the key code of the remote's OK.
inline constexpr int kSwingKey = 65;

template <class Mode>
class SwingerInputController {
 public:
  SwingerInputController(Swinger& swinger, SwingGesture& gesture, Mode& mode)
      : swinger(swinger), gesture(gesture), mode(mode) {}

  void onKeyDown(const dk_KeyEvent& event) {
    if (event.keyCode != kSwingKey || !gesture.orientationSeen()) return;
    gesture.startCollecting();
    swingClock = 0.0f;
    const SwingTiming timing = readSwingTiming();
    swingDuration = timing.duration;
    timed = timing.timed;
    swingActive.store(true);
  }

  void onKeyUp(const dk_KeyEvent& event) {
    if (event.keyCode != kSwingKey || !swingActive.load() || timed) return;
    endSwing();
  }

  // The frame step in seconds; ends a timed swing once its time is over.
  void update(float dt) {
    if (!swingActive.load() || !timed) return;
    swingClock += dt;
    if (swingClock > swingDuration) endSwing();
  }

  // A kick from the collected swing, when there is one and a ball.
  void playSwing() {
    glm::vec3 central(0.0f), torque(0.0f);
    if (!evaluate(central, torque)) return;
    btRigidBody* body = mode.ballBody();
    if (body == nullptr) return;
    swinger.applyImpulses(body, central, torque);
    mode.kicked();
  }

  Swinger& swinger;
  SwingGesture& gesture;
  Mode& mode;
  bool timed = false;
  float swingDuration = 0.0f;
  std::atomic<bool> swingActive{false};
  float swingClock = 0.0f;

 private:
  void endSwing() {
    swingActive.store(false);
    gesture.stopCollecting();
    if (mode.readyToKick()) playSwing();
  }
  bool evaluate(glm::vec3& central, glm::vec3& torque);
};

// The gesture's impulses as vectors; false when there is no kick.
bool evaluateSwing(SwingGesture& gesture, glm::vec3& central, glm::vec3& torque);

template <class Mode>
bool SwingerInputController<Mode>::evaluate(glm::vec3& central, glm::vec3& torque) {
  return evaluateSwing(gesture, central, torque);
}
