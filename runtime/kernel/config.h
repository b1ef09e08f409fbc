// The Config subsystem: settings read from ICF text (the data folder's .icf
// files, text embedded in a game image, text handed in with a queued image)
// and the getters through which the runtime and the game read them.
//
// Settings live in one process-wide store keyed by the name hash of the
// section continued over the key, so section and key names compare without
// case while values keep theirs. Values are stored as text and typed only
// when read; a later store of a key replaces the earlier value whatever
// source it came from. Every getter answers "absent" (1 or the default) while
// the subsystem does not run.
#pragma once

#include <cstdint>

namespace k7r {

// Longest key, value and section name (characters); longest line (bytes).
constexpr uint32_t kConfigNameMax = 127;
constexpr uint32_t kIcfLineMax = 1023;

// Name hash with A-Z folded to lower case, continued from seed (5381 starts
// a new hash).
uint32_t continueConfigHash(uint32_t seed, const char* text);
// The key of a setting: section hash continued over the key.
uint32_t configKeyHash(const char* section, const char* key);

int initConfig();
void terminateConfig();

// Function-table entries. Out buffers of the string getters must hold 256
// bytes to be safe for any value (stored values hold at most 127
// characters, so 128 bytes suffice for values read from ICF text).
int readSectionConfigInt(const char* section, const char* key, int32_t* value);
int readConfigIntByHash(uint32_t hash, int32_t* value);
int readSectionConfig(const char* section, const char* key, char* buffer);
int readConfigByHash(uint32_t hash, char* buffer);

// The runtime's own settings, section [k7r].
int readConfig(const char* key, char* buffer);
int readConfigInt(const char* key, int32_t* value);
int32_t getConfigInt(const char* key, int32_t defaultValue);
// The low byte of the integer value, so 256 reads as 0 (false).
uint8_t getConfigBool(const char* key, uint8_t defaultValue);
// The same for the runtime's own reading while a game's call runs: a
// missing or malformed key leaves no error code for the game.
int32_t getOwnConfigInt(const char* key, int32_t defaultValue);
bool getOwnConfigBool(const char* key, bool defaultValue);
int32_t getOwnSectionConfigInt(const char* section, const char* key, int32_t defaultValue);
// Tries the first section, then the second.
int readConfigFirstOf(const char* first, const char* second, const char* key, char* buffer);
int readConfigIntFirstOf(const char* first, const char* second, const char* key, int32_t* value);

// Stores value; an existing key is replaced only when overwrite is non-zero.
int setConfigValue(const char* section, const char* key, const char* value, int overwrite);

// Integer reading shared by the getters and the conditions: leading white
// space skipped, "true"/"on" give 1, "false"/"off" give 0, else "%i".
// Returns false when the text is no integer (records nothing).
bool parseConfigInteger(const char* text, int32_t* value);

// A source of ICF bytes: readChar gives 0..255 or -1, atEnd non-zero once
// the source has nothing more.
struct IcfSource {
  void* context;
  int (*readChar)(void* context);
  int (*atEnd)(void* context);
};

// The device facts that conditions test, as the caller read them.
struct IcfDevice {
  const char* osName;     // device string property 0
  const char* className;  // device string property 1
  int32_t identifier;     // device property 2
};

// Reads a whole source into the store (conditions, sections, settings).
// Returns 0, or 1 for a null source (Config error 1, severity 2).
int readIcfSource(const IcfSource* source, const IcfDevice& device, const char* label);
// The same over an open file handle of the file layer (read through the
// host services); the handle stays open. Handle 0 fails as above.
int readIcfStream(intptr_t fileHandle, const char* osName, const char* className, int32_t identifier,
                  const char* label);
// The same over bytes in memory.
int readIcfText(const char* text, uint32_t length, const IcfDevice& device, const char* label);

// The standard screen dimension at or above value (above 4096: unchanged).
int32_t roundUpScreenDimension(int32_t value);

}  // namespace k7r
