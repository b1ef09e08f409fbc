/*
 * Supplies the arrows and the bow with their defaults. The maker builds ap_GameArrowMesh and
 * ap_GameArrowEffect behind their base types, and resolved() fills in the services that a caller
 * left null.
 */
#include "ap_GameArrowParts.h"

#include "ap_EventProcessor.h"
#include "ap_GameArrowMesh.h"
#include "ap_Midlet.h"
#include "ap_VibeTonz.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_System.h"

com_ClassInfo* ap_GameArrowMeshPart::getClassInfo() {
  return com_ClassInfo::define<ap_GameArrowMeshPart, mid_Object>("ap_GameArrowMeshPart");
}
com_ClassInfo* ap_GameArrowMeshPart::getClass() const { return getClassInfo(); }

ap_GameArrowMeshPart::ap_GameArrowMeshPart(m3g_Node* node) { com_store(&m_node, node); }

ap_GameArrowMeshPart::~ap_GameArrowMeshPart() { com_clear(&m_node); }

com_ClassInfo* ap_GameArrowTrailPart::getClassInfo() {
  return com_ClassInfo::define<ap_GameArrowTrailPart, mid_Object>("ap_GameArrowTrailPart");
}
com_ClassInfo* ap_GameArrowTrailPart::getClass() const { return getClassInfo(); }

void ap_GameArrowPartsMaker::makeMesh(ap_GameArrowMeshPart** out, ap_IGame* game, m3g_Node* node) {
  com_store(out, static_cast<ap_GameArrowMeshPart*>(new ap_GameArrowMesh(game, node)));
}

// No generator is passed, so the trail picks its own.
void ap_GameArrowPartsMaker::makeTrail(ap_GameArrowTrailPart** out, ap_IGame* game) {
  com_store(out, static_cast<ap_GameArrowTrailPart*>(new ap_GameArrowEffect(game)));
}

namespace {

// Without an event processor the current time stands in for the event's.
int64_t lastEventTime() {
  ap_EventProcessor* events = ap_EventProcessor::getInstance();
  return events != nullptr ? events->lastEventTime() : mid_System::currentTimeMillis();
}

}  // namespace

ap_GameArrowServices ap_GameArrowServices::resolved() const {
  // One maker serves every caller and lives as long as the program, so the pointer handed out
  // stays valid.
  static ap_GameArrowPartsMaker standIns;
  // Works on a copy: the caller's struct keeps its nulls, and members already set are left alone.
  ap_GameArrowServices s = *this;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet != nullptr) {
    if (s.sounds == nullptr) s.sounds = midlet->getSound();
    if (s.random == nullptr) s.random = midlet->getRandom();
    if (s.vibration == nullptr) s.vibration = midlet->getVibration();
    if (s.settings == nullptr) s.settings = midlet->getSettings();
  }
  // These three are filled even without a MIDlet; the four services above may then still be null.
  if (s.parts == nullptr) s.parts = &standIns;
  if (s.clock == nullptr) s.clock = mid_System::currentTimeMillis;
  if (s.eventTime == nullptr) s.eventTime = lastEventTime;
  return s;
}
