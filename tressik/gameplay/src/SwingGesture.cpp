/*
 * Gathers motion samples during a swing and reduces them to a central and a torque impulse. Sensor
 * callbacks store the last reading, append to a buffer while a swing is collecting, and feed the
 * debug series; readings, buffers and series each have their own locks, so the main thread can
 * read while samples arrive. The order for a kick is startCollecting, stopCollecting, getImpulse,
 * then Swinger::applyImpulses, which adjusts the axes and scales the result for the body. The
 * remaining code draws the debug view and reads the swing's timing from a file.
 */
#include "SwingGesture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "DebugDraw.h"
#include "StreamDataFile.h"
#include "kw_vm_RenderTargetInfo.h"
#include "pl_TimeStd.h"
#include "qv_Renderer.h"
#include "tressik_Log.h"

namespace {

const char kSwingTiming[] = "data/gesture_config/main.txt";
const char kTimedWord[] = "gesture_fixed_time_interval";

// The accelerometer's low-pass weight, 1 - 0.8 in single precision.
const float kLowPassNew = 1.0f - 0.8f;

// Each value is the index of a sensor's x axis, with y and z following: gyro z is 3 + 2 = 5. The
// swing starts take the last of the seven places.
enum Series { AccelSeries = 0, GyroSeries = 3, SwingStartSeries = 6 };

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A rate over a zero scale is no rate: that axis gives nothing.
float normalised(float rate, float low, float high, float scale) {
  if (scale == 0.0f) return 0.0f;
  // The limits apply to the raw rate, before the division: a rate of 12 with limits -8 and 8 and a
  // scale of 4 gives 2.
  return std::min(std::max(rate, low), high) / scale;
}

// Raises a small magnitude to the least one and keeps the sign: -0.2 with a least of 0.5 becomes
// -0.5. Zero has no sign to keep, and NaN must pass through so that getImpulse can refuse the
// kick.
float signedAtLeast(float c, float least) {
  if (c == 0.0f || std::isnan(c)) return c;
  const float sign = c > 0.0f ? 1.0f : -1.0f;
  return sign * std::max(std::fabs(c), least);
}

}  // namespace

void SwingGesture::ConcurrentContainerXXX::append(const SensorEvent& sample) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Oldest first: a swing held longer than the window keeps its last part.
  size_t drop = 0;
  // The times are unsigned, so the first comparison keeps the subtraction from wrapping when a
  // sample is older than a stored one. A sample at 12500 drops one from 2400 but keeps one from
  // 2500, which is exactly at the window's edge.
  while (drop < m_samples.size() && sample.time >= m_samples[drop].time &&
         sample.time - m_samples[drop].time > kWindowMs)
    ++drop;
  // Leaves room for the new sample: with 10000 kept, one more is dropped, and the append brings
  // the count back to 10000.
  if (m_samples.size() - drop >= kMaxSamples) drop = m_samples.size() - kMaxSamples + 1;
  if (drop > 0) m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(drop));
  m_samples.push_back(sample);
}

void SwingGesture::ConcurrentContainerXXX::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The vector keeps its capacity, so the next swing can append without growing it again.
  m_samples.clear();
}

size_t SwingGesture::ConcurrentContainerXXX::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_samples.size();
}

std::vector<SwingGesture::SensorEvent> SwingGesture::ConcurrentContainerXXX::copy() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made under the lock, so the caller can walk through it while the sensor thread
  // appends.
  return m_samples;
}

size_t SwingGesture::ConcurrentContainerXXX::capacity() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_samples.capacity();
}

// The division brings the counter to milliseconds, the unit of the sample times and the window.
SwingGesture::SwingGesture() : m_clock([] { return ozm_perf_now() / 1000; }) {}

void SwingGesture::onAccelerometer(const dk_AccelerometerEvent& event) {
  record(m_lastAccel, m_accelSeen, accelBuffer, AccelSeries, glm::vec3(event.x, event.y, event.z));
}

void SwingGesture::onSensorGyro(const dk_SensorGyroEvent& event) {
  record(m_lastGyro, m_gyroSeen, gyroBuffer, GyroSeries, glm::vec3(event.x, event.y, event.z));
}

void SwingGesture::record(glm::vec3& last, std::atomic<bool>& seen, ConcurrentContainerXXX& buffer, int series,
                          const glm::vec3& value) {
  {
    std::lock_guard<std::mutex> lock(m_readingsMutex);
    last = value;
  }
  // Set after the value is stored, so a reader that finds the flag set gets a real reading and not
  // the initial zero.
  seen.store(true);
  // Samples are stamped on arrival, and the same time goes to the swing's buffer and to the debug
  // series.
  const uint64_t t = now();
  if (m_collecting.load()) buffer.append(SensorEvent{t, value});
  appendDebug(series, t, value);
}

void SwingGesture::onSensorOrientation(const dk_SensorOrientationEvent& event) {
  // The platform sends w, x, y, z.
  {
    std::lock_guard<std::mutex> lock(m_readingsMutex);
    // The quaternion constructor takes w first, so event.x supplies w and event.w supplies z.
    m_lastOrientation = glm::quat(event.x, event.y, event.z, event.w);
  }
  // Until this is set, SwingerInputController ignores the swing key.
  m_orientationSeen.store(true);
}

glm::vec3 SwingGesture::lastAccel() const {
  std::lock_guard<std::mutex> lock(m_readingsMutex);
  return m_lastAccel;
}

glm::vec3 SwingGesture::lastGyro() const {
  std::lock_guard<std::mutex> lock(m_readingsMutex);
  return m_lastGyro;
}

glm::quat SwingGesture::lastOrientation() const {
  std::lock_guard<std::mutex> lock(m_readingsMutex);
  return m_lastOrientation;
}

void SwingGesture::startCollecting() {
  // Both buffers are emptied before the flag is raised; the other way round, the first samples of
  // the new swing could be lost.
  accelBuffer.clear();
  gyroBuffer.clear();
  m_collecting.store(true);
  std::lock_guard<std::mutex> lock(m_debugMutex);
  if (!m_debugOn.load()) return;
  const uint64_t t = now();
  debug_draw::Meterings& starts = m_series[SwingStartSeries];
  if (t >= starts.start) starts.meterings.push_back(debug_draw::Metering{t, 1.0f});
  // In the clock's first ten seconds the subtraction would wrap, so the window is left as it is.
  if (t >= ConcurrentContainerXXX::kWindowMs) starts.setWindow(t - ConcurrentContainerXXX::kWindowMs, t);
}

void SwingGesture::appendDebug(int first, uint64_t time, const glm::vec3& value) {
  // A cheap way out for each sample while the overlay is off. The test is repeated under the lock
  // because setDebugSeries may have switched the series off in between, and they must stay empty
  // after that.
  if (!m_debugOn.load()) return;
  std::lock_guard<std::mutex> lock(m_debugMutex);
  if (!m_debugOn.load()) return;
  for (int i = 0; i < 3; ++i) {
    debug_draw::Meterings& series = m_series[first + i];
    if (time < series.start) continue;
    // Scaled down for the plot: a reading of 9.8 is stored as 0.98.
    series.meterings.push_back(debug_draw::Metering{time, value[i] / 10.0f});
    // The view shows ten seconds; nothing older is kept.
    if (time >= ConcurrentContainerXXX::kWindowMs)
      while (!series.meterings.empty() && series.meterings.front().time < time - ConcurrentContainerXXX::kWindowMs)
        series.meterings.pop_front();
  }
}

void SwingGesture::setDebugSeries(bool on) {
  std::lock_guard<std::mutex> lock(m_debugMutex);
  // The flag changes under the same lock as the series, so no sample can slip in between switching
  // off and emptying them.
  m_debugOn.store(on);
  if (on) return;
  for (debug_draw::Meterings& series : m_series) series = debug_draw::Meterings();
}

debug_draw::Meterings SwingGesture::debugSeries(int index) const {
  std::lock_guard<std::mutex> lock(m_debugMutex);
  // The index is not checked and must be 0 to 6.
  return m_series[index];
}

size_t SwingGesture::debugSeriesSize() const {
  std::lock_guard<std::mutex> lock(m_debugMutex);
  size_t n = 0;
  for (const debug_draw::Meterings& series : m_series) n += series.meterings.size();
  return n;
}

namespace {

// The made-up motion's clock: one for every gesture, advanced by each debug
// view. Main thread only.
float g_debugPhase = 0.0f;

}  // namespace

void SwingGesture::drawDebug(IDebugDraw& draw, qv::RendererImpl& renderer, const kw_vm_tagRenderTargetInfo& target) {
  const int w = target.width, h = target.height;
  // The renderer refuses empty viewports; a target this small shows nothing.
  if (w < 8 || h < 8) return;
  // Advances by a fixed step for each drawn view, so the made-up motion runs faster at a higher
  // frame rate.
  g_debugPhase += 0.01f;
  const float phase = g_debugPhase;
  const glm::vec3 madeUp(std::sin(phase), std::sin(3.0f * phase), std::sin(2.7f * phase));
  const float turn = -0.5f * 57.295776f * phase;

  // Panels in the renderer's rows, which run down from the top.
  const int panelY = h - h / 4;
  debug_draw::GyroDrawer vectors(draw);
  // The three panels are a quarter of the width each, with a sixteenth between them: at a width of
  // 800 they start at 0, 250 and 500.
  renderer.setViewport(2 * (w / 4 + w / 4 / 4), panelY, w / 4, h / 4);
  vectors.draw(accelSeen() ? lastAccel() : madeUp);
  renderer.setViewport(0, panelY, w / 4, h / 4);
  vectors.draw(gyroSeen() ? lastGyro() : madeUp);
  renderer.setViewport(w / 4 + w / 4 / 4, panelY, w / 4, h / 4);
  debug_draw::Axes3DDrawer(draw).draw(orientationSeen() ? lastOrientation()
                                                        : glm::quat(std::cos(turn), 0.0f, std::sin(turn), 0.0f));

  const uint64_t t = now();
  // The series are copied under the lock and plotted after it is released, so drawing does not
  // hold up the sensor thread.
  debug_draw::Meterings shown[7];
  {
    std::lock_guard<std::mutex> lock(m_debugMutex);
    m_debugOn.store(true);
    const auto madeUpMetering = [&](int series, float value) {
      if (t >= m_series[series].start) m_series[series].meterings.push_back(debug_draw::Metering{t, value});
    };
    // Made-up values go in only until the first real reading of that kind; from then on the sensor
    // thread fills the series.
    if (!gyroSeen())
      for (int i = 0; i < 3; ++i) madeUpMetering(GyroSeries + i, madeUp[i]);
    if (!accelSeen()) {
      const float rates[3] = {15.0f, 30.0f, 270.0f};
      for (int i = 0; i < 3; ++i) madeUpMetering(AccelSeries + i, std::sin(rates[i] * phase));
    }
    const uint64_t start = t >= ConcurrentContainerXXX::kWindowMs ? t - ConcurrentContainerXXX::kWindowMs : 0;
    for (int i = 0; i < 7; ++i) {
      m_series[i].setWindow(start, t);
      shown[i] = m_series[i];
    }
  }
  for (int i = 0; i < 3; ++i) {
    // Rows are an eighth of the height, with a quarter of a row between them: at a height of 400
    // they start at 0, 62 and 125.
    const int y = int(float(h / 8) * 1.25f * float(i));
    renderer.setViewport(0, y, w / 4, h / 8);
    debug_draw::plotSeries(draw, shown[GyroSeries + i], shown[SwingStartSeries]);
    renderer.setViewport(w / 2, y, w / 4, h / 8);
    debug_draw::plotSeries(draw, shown[AccelSeries + i], shown[SwingStartSeries]);
  }
}

bool SwingGesture::getImpulse(btVector3& central, btVector3& torque) {
  // Guards the first sample read below and the division by the sample count; the outputs and the
  // last results are still unchanged here.
  if (accelBuffer.size() == 0) return false;
  gyroCopy = gyroBuffer.copy();
  const std::vector<SensorEvent> accel = accelBuffer.copy();
  std::vector<SensorEvent> gravityFree;
  gravityFree.reserve(accel.size());
  // The filter starts at the first sample, so a remote at rest gives zero at once instead of a
  // slow climb from nothing. If a steady 9.8 jumps to 19.8, the low part becomes 0.2 * 19.8 + 0.8
  // * 9.8 = 11.8 and 8.0 is left as motion.
  glm::vec3 low = accel.front().value;
  for (const SensorEvent& s : accel) {
    low = kLowPassNew * s.value + 0.8f * low;
    gravityFree.push_back(SensorEvent{s.time, s.value - low});
  }
  accelCopy = std::move(gravityFree);

  glm::vec3 gyroSum(0.0f);
  for (const SensorEvent& s : gyroCopy) gyroSum += s.value;
  // Without gyro samples this is 0 / 0, so NaN runs through the mapping into the impulse and is
  // caught by the finite check.
  gyroMean = gyroSum / float(gyroCopy.size());
  glm::vec3 accelSum(0.0f);
  for (const SensorEvent& s : accelCopy) accelSum += s.value;
  const glm::vec3 mean = accelSum / float(accelCopy.size());
  // Swaps the axes by a quarter turn about x: (1, 2, 3) becomes (1, 3, -2). The gyro mean keeps
  // the sensor's axes.
  accelVector = glm::vec3(mean.x, mean.z, -mean.y);
  // The duration runs from the first to the last gyro sample, not from key press to release, and
  // is in seconds; a single sample has none.
  gestureTime = gyroCopy.size() < 2 ? 0.0f : float(gyroCopy.back().time - gyroCopy.front().time) / 1000.0f;

  btVector3 c(0, 0, 0), t(0, 0, 0);
  getImpulserForGestureResults(c, t);
  // No gyro sample, or numbers of a file that divide by nothing: such a
  // kick would put the ball (and the world) out of reach of any number.
  const glm::vec3 cv(c.x(), c.y(), c.z()), tv(t.x(), t.y(), t.z());
  if (!finite(cv) || !finite(tv)) {
    tressik::log_e(
        "swing: the impulse fvec3(%f, %f, %f), fvec3(%f, %f, %f) is not finite (%zu gyro samples): no kick\n",
        double(cv.x), double(cv.y), double(cv.z), double(tv.x), double(tv.y), double(tv.z), gyroCopy.size());
    return false;
  }
  central = c;
  torque = t;
  return true;
}

void SwingGesture::getImpulserForGestureResults(btVector3& central, btVector3& torque) {
  // Pulled once, so the whole kick uses one consistent set of numbers.
  const GestureMapping m = mapping.getValue();
  const float T = gestureTime;
  // Where the duration lies in the timing range, held to 0 to 1 by the weights below. With a range
  // of 0.2 to 1.0, a swing of 0.4 s gives r = 0.25, and inclinations of 2 and 6 then blend to k =
  // 3. If both ends of the range are equal, a duration on them gives NaN and takes the first
  // inclination, while a longer one takes the second.
  const float r = (T - m.timing_range.x) / (m.timing_range.y - m.timing_range.x);
  float w0 = 1.0f - r, w1 = r;
  if (r < 0.0f || std::isnan(r)) {
    w0 = 1.0f;
    w1 = 0.0f;
  } else if (r > 1.0f) {
    w0 = 0.0f;
    w1 = 1.0f;
  }
  const float k = m.inclination_range.y * w1 + m.inclination_range.x * w0;
  glm::vec3 g;
  for (int i = 0; i < 3; ++i) g[i] = normalised(gyroMean[i], m.gyro_min[i], m.gyro_max[i], m.gyro_scale[i]);
  const glm::vec3& A = accelVector;
  // The gyro's part is subtracted for forward and side but added for up, and the inclination
  // factor k acts on up alone.
  const float F = -glm::dot(g, m.central_impulse_gyro_forward) + glm::dot(A, m.central_impulse_accel_forward);
  const float U = glm::dot(g, m.central_impulse_gyro_up) + glm::dot(A, m.central_impulse_accel_up);
  const float S = -glm::dot(g, m.central_impulse_gyro_side) + glm::dot(A, m.central_impulse_accel_side);
  glm::vec3 v = glm::vec3(S, k * U, F) * m.central_impulse_scale;
  for (int i = 0; i < 3; ++i) {
    // The least magnitude comes first, so the limits after it have the last word: -0.2 with a
    // least of 0.5 and a minimum of -0.3 ends at -0.3. NaN fails both comparisons and stays NaN.
    float c = signedAtLeast(v[i], m.central_impulse_abs_min[i]);
    if (c < m.central_impulse_min[i]) c = m.central_impulse_min[i];
    if (c > m.central_impulse_max[i]) c = m.central_impulse_max[i];
    v[i] = c;
  }
  central = btVector3(v.x, v.y, v.z);
  // The ball is spun about the vertical axis only, from the limited and scaled gyro y rate.
  torque = btVector3(0.0f, -g.y * m.torque_impulse_scale, 0.0f);
}

void Swinger::applyImpulses(btRigidBody* body, const glm::vec3& central, const glm::vec3& torque) {
  // Bullet does not move a sleeping body, so it is woken before the impulses. The angular factor
  // is restored as well, since a zero factor would cancel the torque impulse.
  body->setActivationState(ACTIVE_TAG);
  body->setAngularFactor(btVector3(1, 1, 1));
  // The adjust methods are virtual: the base returns the vectors unchanged, while GameModeSwinger
  // turns them from camera axes into world axes.
  const glm::vec3 c = adjustImpulse(central);
  const glm::vec3 t = adjustTorqueImpulse(torque);
  char cText[160], tText[160];
  std::snprintf(cText, sizeof cText, "fvec3(%f, %f, %f)", double(c.x), double(c.y), double(c.z));
  std::snprintf(tText, sizeof tText, "fvec3(%f, %f, %f)", double(t.x), double(t.y), double(t.z));
  tressik::log_i("[GAME] applyImpulsesAbsolute: %s, %s\n", cText, tText);
  body->applyCentralImpulse(btVector3(c.x, c.y, c.z) * scale);
  // An impulse contains one length and an angular impulse two, hence the square: a scale of 10
  // multiplies them by 10 and 100.
  body->applyTorqueImpulse(btVector3(t.x, t.y, t.z) * (scale * scale));
}

// Taking the 3x3 part drops the camera's position, which must not shift a direction.
glm::vec3 cameraToWorld(const glm::mat4& view, const glm::vec3& v) { return glm::inverse(glm::mat3(view)) * v; }

SwingTiming readSwingTiming() {
  SwingTiming timing;
  // Opened only to learn whether the file exists; a missing file is normal and gives an untimed
  // swing without a log entry.
  std::FILE* file = std::fopen(kSwingTiming, "rb");
  if (file == nullptr) return timing;
  std::fclose(file);
  StreamDataFile data(kSwingTiming);
  LinesIterator line(*data.stream);
  // A default-constructed iterator marks the end, so this is a file without a first line.
  if (line == LinesIterator()) return timing;
  std::istringstream words(*line);
  std::string word;
  float seconds = 0.0f;
  if (!(words >> word) || word != kTimedWord) return timing;
  // A timing word without a usable number would hold the swing forever.
  if (!(words >> seconds) || !std::isfinite(seconds)) {
    tressik::log_e("%s: \"%s\" without a number of seconds: the swing ends on release\n", kSwingTiming, kTimedWord);
    return timing;
  }
  // Set only after both words were read. A duration of 0 still counts as timed, and the swing then
  // ends at the first update with a positive step.
  timing.timed = true;
  timing.duration = seconds;
  return timing;
}

bool evaluateSwing(SwingGesture& gesture, glm::vec3& central, glm::vec3& torque) {
  // Local vectors take the result, so the caller's stay untouched when there is no kick.
  btVector3 c(0, 0, 0), t(0, 0, 0);
  if (!gesture.getImpulse(c, t)) return false;
  central = glm::vec3(c.x(), c.y(), c.z());
  torque = glm::vec3(t.x(), t.y(), t.z());
  return true;
}
