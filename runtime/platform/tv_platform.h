// The runtime host's layer over the TV platform library: the system and
// media start and end around the whole run, the platform's message and
// mouse callbacks, the TV's cursor, the volume kept in step with the TV's,
// the surface's platform hooks, and the hooks around the application
// thread. The sound output thread is in sound_output.h, the device facts
// in platform_info.h.
//
// The platform calls the message, key and mouse callbacks on its own
// threads; they only post events (through the input subsystems' entries of
// the host-services table) or set the sound volume.
#pragma once

#include <cstdint>

#include "runtime/kernel/service_table.h"

namespace k7r {

// The platform's thread for gated calls (platform_calls.h), then the
// system start with the message, key and mouse callbacks, resolution
// WinWidth x WinHeight (read before any configuration exists, so 1280 x
// 720) and the media service. 1 on success, 0 when the system start or the
// resolution fails; a failed media start only leaves the media service off.
// The finalisation ends the thread (no game thread is left to call), then
// the media service and the system.
int initPlatform(int argc, char** argv);
void finalizePlatform();
// The media service started.
bool isMediaReady();

// Hooks of the host entry and the application thread, without work on
// this TV.
int platformBeforeAppThread();
int platformOnAppThreadStarted(int result);
int platformStartupHook();
int platformOnShutdown(int value);
int platformOnStartFailure(int value);

// The platform's callbacks. A mouse report is a wheel step (kind word
// 0x80002 in the event info), a known key (the OK button, arrows, channel
// and colour keys, mute and volume) or a pointer motion.
int platformMessageCallback(int32_t message, uint32_t parameter, const uint8_t* data, uint16_t dataSize);
int platformMouseCallback(int x, int y, uint32_t key, int32_t condition, const void* info);

// The TV's mute and volume keys, from the key and mouse callbacks alike:
// mute keeps or gives back the sound volume; a volume key unmutes, then
// goes to the game as a key (KWTVHandleVol) or copies the TV's volume
// into the sound volume.
void onPlatformMuteKey();
void onPlatformVolumeKey(uint32_t key, bool pressed);

// The motion remote's OK button acts as pointer button 0 (key codes 1198
// and 1199 switch it on and off); true at the start.
bool isPointerMode();

// Volume units: the runtime's sound volume 0..256 and the TV's percent.
int32_t soundVolumeFromPercent(int32_t percent);
int32_t percentFromSoundVolume(int32_t volume);
// The sound volume kept while the TV is muted.
int32_t getMutedVolume();
void setMutedVolume(int32_t volume);
// True while the TV's volume is being copied into the runtime's, which
// must then not be handed back to the TV.
bool isVolumeFromTv();

// The sound hooks of the mixer: the new sound volume goes to the TV (kept
// aside while the TV is muted); the start sets the mixer's volume from
// SoundVolDefault (default 256), which getDefaultSoundVolume gives.
void setPlatformSoundVolume(int32_t volume);
void initPlatformSound();
int32_t getDefaultSoundVolume();
int platformSoundIdleHook(int value);

// The cursor, for the pointer subsystem.
int initPlatformCursor();
int finalizePlatformCursor(int value);
// Only cursor id 1; hiding shows the blank cursor image. 0, or 1 when the
// platform refused (the stored state stays).
int setSystemCursorHidden(int32_t id, int32_t hidden);
// 0 gives 1, 1 whether the cursor is hidden, 2 to 4 give 0; others -1 and
// a Pointer error.
int32_t getPlatformPointerProperty(int32_t property);

// The surface's hooks (host-services entries) and the body of function
// table entry 483.
int initPlatformSurface(PlatformDisplay* display);
int platformSurfaceRotation(int32_t rotation);
int platformDisplayId(int32_t* id);
int apiStub483(const void* argument);

// The platform's debug log.
void platformPrintDebug(const char* text);

}  // namespace k7r
