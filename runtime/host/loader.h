// The spine of the runtime host: the application thread's start of the
// runtime for a game, the data folder and drive roots, the discovery of the
// configuration and of the game image, and the queue of images.
//
// Everything here runs on the application thread (the main thread only
// prepares and ends the loader around it).
#pragma once

#include <cstdint>

namespace k7r {

struct GameImage;

// Entries of the image queue: the one queued last runs first.
constexpr int32_t kImageQueueSize = 3;

struct QueuedImage {
  char hostPath[128];
  char subfolder[128];
  char* appendText;   // loader-heap string or null
  char* prependText;  // loader-heap string or null
};

// Host start and end around the application thread (main thread).
void prepareLoader();
void shutDownLoader();
// The application thread's body: 0 after the game part ran (its result in
// *result), 1 when start-up failed.
int runApplicationThread(int32_t* result);

int startApplication();
int startRuntime(const char* subfolder);
void stopRuntime();

// 0, or 1 when the working folder cannot be read or the ram:// root cannot
// be placed. The data folder is the executable's own folder when that can
// be found, else the working folder.
int setUpDriveRoots();
// The same with the executable's path given.
int setUpDriveRootsFor(const char* executablePath);
// Tests place the data folder elsewhere than the test program's folder:
// setUpDriveRoots then takes this path for the executable's (null: none).
void overrideExecutablePath(const char* path);

// 0 configuration found, 1 some file missing, 2 conflicting configurations
// or out of memory.
int discoverConfig();
// 0 one image holds configuration (read), 1 none, 2 conflict.
int findEmbeddedConfig();
// Reads the configuration embedded in the image file; 0 on success.
int readEmbeddedConfig(const char* fileName);
// The embedded configuration of image bytes in memory (possibly
// compressed): 0 and the store filled, 1 otherwise.
int readEmbeddedConfigBytes(const uint8_t* bytes, uint32_t length);

// 0 with the image's path (at most 127 characters) in path, 1 when none.
int findGameExecutable(char* path);
int queueGameImage(const char* name, const char* subfolder, const char* appendText, const char* prependText);
int32_t getQueuedImageCount();
const QueuedImage* getQueuedImage(int32_t index);
// Runs queued images until the queue is empty; the last game's exit code.
int32_t loadAndRunLoop();
GameImage* openGameImage(const char* hostPath);
// Runs the entry with argument 0 on a game stack of stackSize bytes (stack
// switch on) or on this thread's stack; returns 0 when the game returns or
// leaves.
int runGameEntry(void* entry, int32_t stackSize);
// Ends the game's run on its main thread (exit entry, crash); never returns.
[[noreturn]] void leaveGame();

// The insufficient-memory report; applicationSize 0: not known.
void reportMemoryTooSmall(int32_t applicationSize);

}  // namespace k7r
