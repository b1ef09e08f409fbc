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
/* EGL and OpenGL ES */
int32_t eglGetError(void);
uint32_t glGetError(void);
int32_t eglSwapBuffers(void* display, void* surface);

void* memcpy(void* destination, const void* source, size_t size);
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* a, const void* b, size_t size);

#endif
