/*
 * Connects a mission to the running program. A session object with no fields of its own forwards
 * each read and write to the current canvas or MIDlet, looked up anew on every call. Level, score
 * and time go to the canvas, services such as sound and the random generator to the MIDlet. When
 * the one asked for is absent, reads give 0, null or false and writes are dropped.
 */
#include "ap_GameSession.h"

#include "ap_APGameCanvas.h"
#include "ap_Midlet.h"
#include "ap_VibeTonz.h"
#include "m3g/mid_Graphics.h"

namespace {

// It keeps no pointer between calls, so the session can be used before the canvas or the MIDlet
// exists and sees whichever instance is current.
class ProgramSession : public ap_GameSession {
 public:
  static ap_APGameCanvas* canvas() { return ap_APGameCanvas::getInstance(); }
  static ap_Midlet* midlet() { return ap_Midlet::getInstance(); }
  int32_t getGameMode() const override { return canvas() != nullptr ? canvas()->getGameMode() : 0; }
  int32_t getCurLevel() const override { return canvas() != nullptr ? canvas()->getCurLevel() : 0; }
  int32_t getMissionScore() const override { return canvas() != nullptr ? canvas()->getMissionScore() : 0; }
  void setMissionScore(int32_t score) override {
    if (canvas() != nullptr) canvas()->setMissionScore(score);
  }
  int32_t getPendingScore() const override { return canvas() != nullptr ? canvas()->getPendingScore() : 0; }
  void setPendingScore(int32_t score) override {
    if (canvas() != nullptr) canvas()->setPendingScore(score);
  }
  int32_t getMissionTime() const override { return canvas() != nullptr ? canvas()->getMissionTime() : 0; }
  void setMissionTime(int32_t time) override {
    if (canvas() != nullptr) canvas()->setMissionTime(time);
  }
  ap_Statistics* getStatistics() const override { return midlet() != nullptr ? midlet()->getStatistics() : nullptr; }
  mid_Random* getRandom() const override { return midlet() != nullptr ? midlet()->getRandom() : nullptr; }
  ap_Sounds* getSound() const override { return midlet() != nullptr ? midlet()->getSound() : nullptr; }
  void requestRepaint() override {
    if (canvas() != nullptr) canvas()->requestRepaint();
  }
  ap_Settings* getSettings() const override { return midlet() != nullptr ? midlet()->getSettings() : nullptr; }
  ap_VibeTonz* getVibration() const override { return midlet() != nullptr ? midlet()->getVibration() : nullptr; }
  bool isStereoOn() const override {
    mid_Graphics* graphics = canvas() != nullptr ? canvas()->getScreenGraphics() : nullptr;
    return graphics != nullptr && graphics->getStereoMode() != 0;
  }
};

}  // namespace

ap_GameSession* ap_GameSession::program() {
  // Made on the first call and shared by all callers, who must not delete it.
  static ProgramSession session;
  return &session;
}
