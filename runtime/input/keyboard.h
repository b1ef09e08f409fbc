// The keyboard subsystem (bit 0x20, error index 13): the TV remote's keys
// as the runtime's key codes (1..130, abstract game keys 200..210), a state
// byte per key that the game polls once per update, key and character
// events, the abstract keys' mapping from the settings, and key names.
#pragma once

#include <cstdint>

namespace k7r {

constexpr int32_t kKeyStateDown = 0x1;
constexpr int32_t kKeyStateWentDown = 0x2;
constexpr int32_t kKeyStateWentUp = 0x4;
constexpr int32_t kFirstAbstractKey = 200;
constexpr int32_t kLastAbstractKey = 210;
constexpr int32_t kKeyCodeCount = 211;
constexpr uint16_t kNoKeyChar = 0xffff;

int initKeyboard();
void terminateKeyboard();

// Function-table entries.
int32_t getFirstPressedKey();
void clearKeyboardState();
uint16_t takeKeyChar();
int getKeyName(char* destination, int32_t key, int32_t terminate);
int32_t getKeyboardProperty(int32_t property);
int32_t getKeyState(int32_t key);
int setKeyboardProperty(int32_t property, int32_t value);
int updateKeyboardState();

// Every key report enters here (the key and mouse callbacks).
void handleKeyEvent(int32_t key, int32_t pressed);
// The key callback given to the platform's start: platform code, key
// condition (0 pressed, 1 released, 2 repeated). Always 1.
int platformKeyCallback(uint32_t platformKey, int32_t condition, const void* info);
// The runtime code of a platform key code, 0 for none (mute and the volume
// keys have none here: the callback handles them itself).
int32_t runtimeKeyFromPlatform(uint32_t platformKey);

int32_t keyCodeFromName(const char* name);
int32_t firstMappedKey(int32_t abstractKey);
int32_t getDefaultAbstractKey(int32_t abstractKey);
// The character a key gives while character input is on, 0 for none.
uint16_t keyCharacter(int32_t key);
// Whether the volume keys go to the game as keys (KWTVHandleVol).
bool isVolumeKeyForGame();
// Device properties 17 and 18 as the keyboard's start set them; false
// while the keyboard has set none.
bool keyboardDeviceProperty(int32_t number, int32_t* value);

}  // namespace k7r
