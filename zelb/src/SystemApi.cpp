// ZELB_SYSTEM_ and ZELB_LOG_ functions.

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "LogSink.h"
#include "Platform.h"
#include "zelb.h"

using zelb::platform;

namespace {

// These records cross the C interface by pointer, so caller and library must agree on every byte.
// Changing a field's type, order or padding stops the build here instead of shifting what the
// other side reads.
static_assert(sizeof(ZELB_SYSTEM_INFO_T) == 248, "the system information record is 248 bytes");
static_assert(offsetof(ZELB_SYSTEM_INFO_T, deviceId) == 192, "the device id lies at bytes 192..223");
static_assert(sizeof(ZELB_CURSOR_T) == 276, "the cursor record is 276 bytes");
static_assert(offsetof(ZELB_CURSOR_T, hotSpotX) == 272, "hot spot at 272 and 274");
static_assert(sizeof(ZELB_ADDITIONAL_INPUT_INFO_T) == 16, "the raw input event is 16 bytes");
static_assert(sizeof(ZELB_CALLBACKS_T) == 4 * sizeof(void*), "four callback slots");

// Locks platform().mutex itself, so call it before taking that mutex, as
// ZELB_SYSTEM_SetCustomCursor does. The lock is gone on return, so the answer describes the moment
// of the call.
bool initialized() {
  std::lock_guard lock(platform().mutex);
  return platform().initialized;
}

// mkdir -p; an existing directory is fine.
bool makeDirectories(const std::string& path) {
  // Each prefix that ends before a slash is created in turn, then the whole path: "/a/b" makes
  // "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 skips the leading slash, which would
  // otherwise give an empty prefix.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also comes back when a plain file has the name, so the final path is checked to be a
  // directory. An empty path skips the loop and fails here.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string defaultSaveDirectory() {
  std::string base;
  // A relative value is passed over, as if the variable were unset. With HOME=/home/u and no
  // XDG_DATA_HOME the base is /home/u/.local/share; with neither, the user id in the /tmp name
  // keeps users apart.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    base = std::string(home) + "/.local/share";
  else
    base = "/tmp/kwtv-" + std::to_string(getuid());
  return base + "/kwtv/" + platform().programName();
}

// 32 hex digits that stay the same for this machine.
std::string stableDeviceId() {
  // A set value wins over the machine's own id and is cut or padded with zeros to 32 characters:
  // "abc" becomes "abc" and 29 zeros. ZELB_SYSTEM_GetSystemInfo copies a fixed number of bytes, so
  // each return path here must give exactly 32.
  if (const char* forced = std::getenv("KWTV_DEVICE_ID"); forced && forced[0]) {
    std::string id(forced);
    id.resize(32, '0');
    return id;
  }
  std::ifstream machineId("/etc/machine-id");
  std::string id;
  // A missing file or a word shorter than 32 characters falls through to the host name.
  if (machineId >> id && id.size() >= 32) return id.substr(0, 32);
  char host[256] = {};
  // The last byte of the zeroed buffer is held back, so a host name that is cut short still ends
  // in a NUL.
  gethostname(host, sizeof host - 1);
  size_t h1 = std::hash<std::string>{}(host);
  // The prefix makes the second hash differ from the first, so the two halves of the id do not
  // simply repeat.
  size_t h2 = std::hash<std::string>{}(std::string("kwtv:") + host);
  char text[40];
  // Zero padding gives 16 digits per half even for a small hash, 32 in all, and the 40-byte buffer
  // has room for them and the NUL.
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h1),
                static_cast<unsigned long long>(h2));
  return std::string(text, 32);
}

// Cuts text that is too long at size - 1 bytes; strncpy fills the rest of a shorter field with
// zeros. The size must be at least 1.
void copyText(char* field, size_t size, const std::string& text) {
  std::strncpy(field, text.c_str(), size - 1);
  field[size - 1] = '\0';
}

// Guards the index into platform().volume, so check it before reading or writing there.
bool validTarget(int32_t target) { return target >= 0 && target < zelb::kVolumeTargets; }

}  // namespace

extern "C" {

int ZELB_SYSTEM_Initialize(int argc, char** argv, const ZELB_CALLBACKS_T* callbacks) {
  return platform().initialize(argc, argv, callbacks);
}

int ZELB_SYSTEM_Finalize(void) { return platform().finalize(); }

int ZELB_SYSTEM_GetDisplayId(int* displayId) {
  auto& p = platform();
  // A forced result is answered before the arguments or the state are looked at, so the caller's
  // output stays untouched. The function's own name is the key, both for the lookup and for the
  // record.
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, displayId);
  if (!displayId) return p.record(__func__, ZELB_ERR_INVALID_ARG, displayId);
  int32_t id = 0;
  {
    // Keeps the backend in place while it is asked for its id. initialized() takes the platform
    // mutex inside this lock, so code that needs both must lock backendMutex first or risk a
    // deadlock.
    std::lock_guard lock(p.backendMutex);
    if (!initialized() || !p.backend) return p.record(__func__, ZELB_ERR_FAILED, displayId);
    id = p.backend->displayId();
  }
  *displayId = id;
  // Recorded first, so the journal shows the call before what it released.
  int result = p.record(__func__, ZELB_OK, id);
  p.reachMilestone(zelb::kMilestoneDisplay);
  return result;
}

int ZELB_SYSTEM_SetResolution(uint16_t width, uint16_t height) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, width, height);
  // Both sides must lie in 1..4096: 4096 passes, 0 and 4097 are refused before the window is
  // touched.
  if (width == 0 || height == 0 || width > 4096 || height > 4096)
    return p.record(__func__, ZELB_ERR_INVALID_ARG, width, height);
  if (!initialized()) return p.record(__func__, ZELB_ERR_FAILED, width, height);
  {
    std::lock_guard lock(p.backendMutex);
    if (!p.backend || !p.backend->resize(width, height)) return p.record(__func__, ZELB_ERR_FAILED, width, height);
  }
  {
    // The size is stored after the backend has accepted it, so a failed resize leaves
    // ZELB_SYSTEM_GetSystemInfo reporting the previous one.
    std::lock_guard lock(p.mutex);
    p.width = width;
    p.height = height;
  }
  int result = p.record(__func__, ZELB_OK, width, height);
  p.reachMilestone(zelb::kMilestoneResolution);
  return result;
}

int ZELB_SYSTEM_GetSaveDirectory(char* path) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, static_cast<void*>(path));
  if (!path) return p.record(__func__, ZELB_ERR_INVALID_ARG, static_cast<void*>(path));
  std::string dir;
  // An empty variable counts as unset. Unlike the default locations, a relative path is accepted
  // here and resolves against the working directory.
  if (const char* env = std::getenv("KWTV_SAVE_DIR"); env && env[0])
    dir = env;
  else
    dir = defaultSaveDirectory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The caller's buffer has no size argument: a path that does not fit the
  // documented size is refused rather than written past its end.
  if (dir.size() + 1 > ZELB_SAVE_DIRECTORY_MAX || !makeDirectories(dir))
    return p.record(__func__, ZELB_ERR_FAILED, dir.c_str());
  // Reached once the directory exists and its path is known to fit. The extra byte is the NUL, and
  // on failure the caller's buffer is left as it was.
  std::memcpy(path, dir.c_str(), dir.size() + 1);
  return p.record(__func__, ZELB_OK, dir.c_str());
}

int ZELB_SYSTEM_GetLanguage(char* language) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, static_cast<void*>(language));
  if (!language) return p.record(__func__, ZELB_ERR_INVALID_ARG, static_cast<void*>(language));
  // Callers pass buffers of 4 bytes: three letters and the NUL, never more.
  char code[4] = "eng";
  // Takes up to three leading letters and keeps their case: "de_DE" gives "de", "english" gives
  // "eng", and "12" leaves the default. The NUL is not a letter, so the scan stops at the end of a
  // short value.
  if (const char* env = std::getenv("KWTV_LANGUAGE"); env && env[0]) {
    size_t n = 0;
    while (n < 3 && std::isalpha(static_cast<unsigned char>(env[n]))) ++n;
    if (n > 0) {
      std::memcpy(code, env, n);
      code[n] = '\0';
    }
  }
  std::memcpy(language, code, std::strlen(code) + 1);
  return p.record(__func__, ZELB_OK, static_cast<const char*>(code));
}

int ZELB_SYSTEM_GetSystemInfo(ZELB_SYSTEM_INFO_T* info) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, info);
  if (!info) return p.record(__func__, ZELB_ERR_INVALID_ARG, info);
  // The record is built in a local and handed over in one assignment. Starting from zeros means
  // fields not set below read as zero.
  ZELB_SYSTEM_INFO_T filled{};
  copyText(filled.modelName, sizeof filled.modelName, "KWTV platform stand-in");
  std::string backendName = "none";
  {
    // backendMutex and the platform mutex are taken one after the other here, not nested. Without
    // a backend the call still succeeds and reports "none".
    std::lock_guard lock(p.backendMutex);
    if (p.backend) backendName = p.backend->name();
  }
  copyText(filled.platformVersion, sizeof filled.platformVersion, "zelb stand-in 1.0 (" + backendName + ")");
  copyText(filled.firmwareVersion, sizeof filled.firmwareVersion, "0.0.0");
  {
    std::lock_guard lock(p.mutex);
    filled.screenWidth = p.width;
    filled.screenHeight = p.height;
  }
  std::string id = stableDeviceId();
  // The id is copied without a NUL, so a reader must go by the field's size.
  std::memcpy(filled.deviceId, id.data(), sizeof filled.deviceId);
  *info = filled;
  return p.record(__func__, ZELB_OK, info);
}

int ZELB_SYSTEM_GetVolume(int32_t target, int8_t* percent) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, target, percent);
  if (!percent || !validTarget(target)) return p.record(__func__, ZELB_ERR_INVALID_ARG, target, percent);
  int8_t value;
  {
    std::lock_guard lock(p.mutex);
    value = p.volume[target];
  }
  *percent = value;
  // On success the journal gets the value that was read, where the error paths record the pointer.
  return p.record(__func__, ZELB_OK, target, value);
}

int ZELB_SYSTEM_SetVolume(int32_t mode, int32_t target, int32_t reserved, int8_t percent, uint8_t* result) {
  auto& p = platform();
  int r;
  // All outcomes meet in r, because the result byte has to be written for forced and refused calls
  // too. A forced ZELB_OK reports success but leaves the volume as it was.
  if (auto f = p.forced(__func__)) {
    r = *f;
  } else if (!validTarget(target) || percent < 0 || percent > 100) {
    r = ZELB_ERR_INVALID_ARG;
  } else {
    std::lock_guard lock(p.mutex);
    p.volume[target] = percent;
    r = ZELB_OK;
  }
  // The result byte is optional: 0 for success, 1 for any other code.
  if (result) *result = r == ZELB_OK ? 0 : 1;
  return p.record(__func__, r, mode, target, reserved, percent, result);
}

int ZELB_SYSTEM_GetMute(uint8_t* muted) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, muted);
  if (!muted) return p.record(__func__, ZELB_ERR_INVALID_ARG, muted);
  uint8_t value;
  {
    std::lock_guard lock(p.mutex);
    value = p.muted ? 1 : 0;
  }
  *muted = value;
  return p.record(__func__, ZELB_OK, value);
}

int ZELB_SYSTEM_SetMute(int32_t target, uint8_t muted) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, target, muted);
  if (!validTarget(target) || muted > 1) return p.record(__func__, ZELB_ERR_INVALID_ARG, target, muted);
  {
    std::lock_guard lock(p.mutex);
    // One flag serves all targets: the target is range-checked, but muting one is what
    // ZELB_SYSTEM_GetMute then reports for the whole platform.
    p.muted = muted != 0;
  }
  return p.record(__func__, ZELB_OK, target, muted);
}

int ZELB_SYSTEM_SetCustomCursor(const ZELB_CURSOR_T* cursors, int count) {
  auto& p = platform();
  // Records are read only when the count is one the call accepts.
  const bool countValid = cursors && count >= 1 && count <= ZELB_CURSOR_CUSTOM_MAX;
  // The description is built before the forced result is looked up, so the journal shows the
  // records for forced calls as well. Id 1, path "c.png" and hot spot 4, 6 read "1:c.png@4,6".
  std::string described;
  for (int i = 0; countValid && i < count; ++i) {
    const ZELB_CURSOR_T& c = cursors[i];
    // The path may fill its field without a NUL, so its length is bounded by the field.
    size_t length = strnlen(c.path, sizeof c.path);
    described += (i ? " " : "") + std::to_string(c.id) + ":" + std::string(c.path, length) + "@" +
                 std::to_string(c.hotSpotX) + "," + std::to_string(c.hotSpotY);
  }
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, described.c_str(), count);
  if (!countValid) return p.record(__func__, ZELB_ERR_INVALID_ARG, described.c_str(), count);
  for (int i = 0; i < count; ++i) {
    // A path that fills its whole field without a NUL is refused: the
    // platform would otherwise read past the record.
    if (strnlen(cursors[i].path, sizeof cursors[i].path) == sizeof cursors[i].path || cursors[i].id < 0)
      return p.record(__func__, ZELB_ERR_INVALID_ARG, described.c_str(), count);
  }
  if (!initialized()) return p.record(__func__, ZELB_ERR_FAILED, described.c_str(), count);
  {
    std::lock_guard lock(p.mutex);
    // Replaces the previous set with copies, after each record has passed the checks, so one bad
    // record leaves the old set in place.
    p.customCursors.assign(cursors, cursors + count);
  }
  return p.record(__func__, ZELB_OK, described.c_str(), count);
}

int ZELB_SYSTEM_SetCursorShape(int32_t shape, int32_t param, int32_t reserved) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, shape, param, reserved);
  if (!initialized()) return p.record(__func__, ZELB_ERR_FAILED, shape, param, reserved);
  {
    // Held from the lookup to the assignment, so the custom set cannot change between finding a
    // shape and selecting it. A refused shape leaves the current one selected.
    std::lock_guard lock(p.mutex);
    bool known = shape >= 0 && shape < ZELB_CURSOR_BUILTIN_SHAPES;
    for (const auto& c : p.customCursors) known = known || c.id == shape;
    // The first custom shape number shows the custom cursor set whatever
    // its id (the runtime host sets one of id 1 and shows shape 9).
    known = known || (shape == ZELB_CURSOR_BUILTIN_SHAPES && !p.customCursors.empty());
    if (!known) return p.record(__func__, ZELB_ERR_INVALID_ARG, shape, param, reserved);
    p.cursorShape = shape;
  }
  return p.record(__func__, ZELB_OK, shape, param, reserved);
}

void ZELB_LOG_DBGPrint(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, and the formatting pass below needs a fresh one.
  va_copy(copy, args);
  // With no buffer, vsnprintf returns the length without the NUL, or a negative number on failure.
  // Empty and failed formats both go on as empty text.
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // The extra byte is for the NUL that vsnprintf writes, and pop_back drops it again: "x=%d"
    // with 5 measures 3, formats into 4 and ends as 3.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
  }
  va_end(args);
  zelb::standardErrorLog().write(zelb::LogSink::Kind::Debug, text);
  auto& p = platform();
  if (p.journalOpen()) p.journalWrite(zelb::formatCall(__func__, text.c_str()));
  // The script sees the text whether or not a journal is open.
  p.scriptLogged(text);
}

// The text is not a format, so percent signs in it come out as they are.
void ZELB_LOG_RAWPrint(const char* text) {
  if (!text) return;
  zelb::standardErrorLog().write(zelb::LogSink::Kind::Raw, text);
  auto& p = platform();
  if (p.journalOpen()) p.journalWrite(zelb::formatCall(__func__, text));
  p.scriptLogged(text);
}

}  // extern "C"
