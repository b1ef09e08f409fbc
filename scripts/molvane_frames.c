/* Preloaded into Molvane by scripts/molvane_figures.sh: notes when each
 * frame is shown (every eglSwapBuffers, on the monotonic clock, in
 * microseconds since the program was loaded) and, at most once a second,
 * the resident memory, and writes them to $MOLVANE_FRAMES_OUT when the
 * program ends:
 *   renderer TEXT          (GL_RENDERER of the first frame's context)
 *   frame MICROSECONDS
 *   rss MICROSECONDS KILOBYTES
 * The program itself is not changed: the shell swaps once a shown frame. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef unsigned int EGLBoolean;
typedef void* EGLDisplay;
typedef void* EGLSurface;

static int64_t loaded;
static FILE* out;
static int64_t lastRss = -1000000000;
static int rendererNoted;

static int64_t now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

__attribute__((constructor)) static void start(void) {
  loaded = now();
  const char* path = getenv("MOLVANE_FRAMES_OUT");
  if (path != NULL && path[0] != 0) out = fopen(path, "w");
  /* Only the program: its children (none today) start clean. */
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) static void finish(void) {
  if (out != NULL) fclose(out);
  out = NULL;
}

static void noteRss(int64_t t) {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == NULL) return;
  long size = 0, resident = 0;
  if (fscanf(statm, "%ld %ld", &size, &resident) == 2)
    fprintf(out, "rss %lld %ld\n", (long long)t, resident * (sysconf(_SC_PAGESIZE) / 1024));
  fclose(statm);
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  static EGLBoolean (*next)(EGLDisplay, EGLSurface) = NULL;
  if (next == NULL) next = (EGLBoolean(*)(EGLDisplay, EGLSurface))dlsym(RTLD_NEXT, "eglSwapBuffers");
  if (out != NULL && !rendererNoted) {
    rendererNoted = 1;
    const unsigned char* (*getString)(unsigned int) =
        (const unsigned char* (*)(unsigned int))dlsym(RTLD_DEFAULT, "glGetString");
    const unsigned char* name = getString != NULL ? getString(0x1F01 /* GL_RENDERER */) : NULL;
    fprintf(out, "renderer %s\n", name != NULL ? (const char*)name : "unknown");
  }
  const EGLBoolean shown = next != NULL ? next(display, surface) : 0;
  if (out != NULL) {
    const int64_t t = now() - loaded;
    fprintf(out, "frame %lld\n", (long long)t);
    if (t - lastRss >= 1000000) {
      lastRss = t;
      noteRss(t);
    }
  }
  return shown;
}
