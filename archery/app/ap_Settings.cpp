/*
 * Holds the player's options, pushes the stereo ones to the renderer and stores them in save slot
 * 1. save and load must agree on the order of the fields, which a leading version number
 * identifies. Both defaults and loaded values go through apply, which may change stereoMode to
 * what the graphics accepted.
 */
#include "ap_Settings.h"

#include "ap_APGameCanvas.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "standin/ap_StandIns.h"

ap_Settings::ap_Settings() { reset(); }

com_ClassInfo* ap_Settings::getClassInfo() { return com_ClassInfo::define<ap_Settings, mid_Object>("ap_Settings"); }

com_ClassInfo* ap_Settings::getClass() const { return getClassInfo(); }

void ap_Settings::setDefaults() {
  stereoMode = 0;
  soundEffects = 1;
  music = 1;
  vibration = 1;
  aimingMarker = 0;
  stereoDepth = DefaultDepth;
  channelSwap = 0;
  sound3D = 1;
}

void ap_Settings::reset() {
  setDefaults();
  apply();
}

// The depth is passed on even when there is no canvas or screen graphics yet; the stereo mode has
// to wait for a later call.
void ap_Settings::apply() {
  ap_RES::setStereoDepth(stereoDepth);
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  mid_Graphics* graphics = canvas != nullptr ? canvas->getScreenGraphics() : nullptr;
  if (graphics == nullptr || graphics->isStereoSupported() == 0) return;
  if (graphics->getStereoMode() != stereoMode) {
    graphics->setStereoMode(stereoMode);
    // Read back because the graphics may not take the requested mode: if 1 was asked for and it
    // stays at 0, the option becomes 0 as well.
    stereoMode = static_cast<uint8_t>(graphics->getStereoMode());
  }
}

void ap_Settings::setStereoMode(int32_t mode) {
  stereoMode = static_cast<uint8_t>(mode != 0 ? 1 : 0);
  apply();
}

void ap_Settings::save() {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(32));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  // The record is the version, five flags, the depth and two more flags. A change of this layout
  // needs a new version number and a matching branch in load.
  out->writeInt(Version);
  out->writeBoolean(soundEffects != 0);
  out->writeBoolean(music != 0);
  out->writeBoolean(vibration != 0);
  out->writeBoolean(aimingMarker != 0);
  out->writeBoolean(stereoMode != 0);
  out->writeInt(stereoDepth);
  out->writeBoolean(channelSwap != 0);
  out->writeBoolean(sound3D != 0);
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  com_Ref<ap_RMS> slots(new ap_RMS());
  slots->saveSlot(1, record.get());
}

void ap_Settings::load() {
  com_Ref<ap_RMS> slots(new ap_RMS());
  com_Ref<mid_DataInputStream> in;
  slots->loadSlot(1, in.slot());
  if (!in) return;
  const int32_t version = in->readInt();
  com_LogStream::get(com_LogStream::Information).write("    version - ").write(version).write("\n");
  // An unknown version leaves the current options as they are.
  if (version != OldVersion && version != Version) return;
  // The defaults come first because an OldVersion record ends after the depth: channelSwap then
  // stays 0 and sound3D 1.
  setDefaults();
  soundEffects = in->readBoolean() ? 1 : 0;
  music = in->readBoolean() ? 1 : 0;
  vibration = in->readBoolean() ? 1 : 0;
  aimingMarker = in->readBoolean() ? 1 : 0;
  stereoMode = in->readBoolean() ? 1 : 0;
  stereoDepth = ap_UtilsRMS::readInt(in.get(), 0, MaxDepth);
  if (version == Version) {
    channelSwap = in->readBoolean() ? 1 : 0;
    sound3D = in->readBoolean() ? 1 : 0;
  }
  // A clamped depth counts as an error too: a stored 400 is read as 300, marks the stream, and the
  // whole set returns to the defaults with depth 140.
  if (in->hasError())
    reset();
  else
    apply();
  // Older records had no 3-D sound choice, and the newer one is not
  // honoured either: 3-D sound is always on after a load.
  if (version == Version) sound3D = 1;
}
