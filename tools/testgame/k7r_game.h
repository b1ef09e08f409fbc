/* The game side of the runtime's function table, for test games built as
 * ARM or Thumb code and packed with k7rpack. The entries declared here are
 * those the test games call; every name of the table is listed in
 * k7r_names.h, for images that import them all. */
#ifndef K7R_GAME_H
#define K7R_GAME_H

#include <stddef.h>
#include <stdint.h>

/* The image's entry point: called with 0; the value it returns is ignored. */
int k7rGameEntry(int argument);

/* Debug */
void writeDebugLine(const char* text);
/* Device */
int runImageNext(const char* name, const char* appendText, const char* prependText);
void exitWithCode(int32_t code);
int32_t takeDeviceError(void);
int32_t getDeviceProperty(int32_t number);
const char* getDeviceStringProperty(int32_t number);
uint64_t yieldToRuntime(int32_t ms);
/* Memory */
void* allocateMemory(int32_t size);
void freeMemory(void* pointer);
/* Timer */
uint32_t getTimerMs(void);
/* Extensions */
int getExtension(const char* name, void* table, uint32_t tableBytes);
/* Files */
int32_t openFile(const char* path, const char* mode);
int32_t closeFile(int32_t handle);
int32_t readFileData(void* buffer, uint32_t size, uint32_t count, int32_t handle);
int32_t writeFileData(const void* buffer, uint32_t size, uint32_t count, int32_t handle);
int32_t takeFileError(void);
struct FileList;
struct FileList* openFileList(const char* path);
int32_t nextFileListEntry(struct FileList* listing, char* out, uint32_t outSize);
int32_t closeFileList(struct FileList* listing);
/* Game-supplied drives: 16 words, each a function of the game (see the
 * runtime's file layer for what each is called with). */
typedef struct GameDriveTable {
  uintptr_t words[16];
} GameDriveTable;
int32_t addGameDrive(const GameDriveTable* table);
int32_t removeGameDrive(const GameDriveTable* table);
/* Secure storage */
int32_t putSecureData(const void* data, uint32_t length);
int32_t getSecureData(void* buffer, uint32_t length);
int32_t takeSecureStorageError(void);
/* Crypto */
int32_t sha1Digest(const void* data, uint32_t length, uint8_t* digest);
/* Sockets: the address record is shared with the runtime, 268 bytes. */
typedef struct SocketAddress {
  uint8_t local;
  char path[128];
  uint8_t abstract;
  uint8_t padding[2];
  uint32_t address; /* network byte order */
  uint16_t port;    /* network byte order (host order for images 2.0 to 2.4) */
  char text[130];
} SocketAddress;
int32_t createSocket(int32_t type, int32_t flags);
int32_t bindSocket(int32_t handle, const SocketAddress* address, int32_t reuse);
int32_t closeSocket(int32_t handle);
int32_t getSocketLocalAddress(int32_t handle, SocketAddress* address);
int32_t sendSocketTo(int32_t handle, const void* data, uint32_t length, int32_t flags, const SocketAddress* to);
int32_t receiveSocket(int32_t handle, void* buffer, uint32_t size, int32_t flags);
int32_t setSocketCallbackId3(int32_t handle, void* callback, void* userData);
char* formatSocketAddress(SocketAddress* address);
int32_t takeSocketError(void);
/* EGL and OpenGL ES */
int32_t eglGetError(void);
uint32_t glGetError(void);
int32_t eglSwapBuffers(void* display, void* surface);

void* memcpy(void* destination, const void* source, size_t size);
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* a, const void* b, size_t size);

#endif
