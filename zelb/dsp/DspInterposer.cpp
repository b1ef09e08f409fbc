// The OSS recording device "/dev/dsp" as a TV with a microphone offers it,
// for programs run with this library preloaded (LD_PRELOAD). Desktops have
// no OSS device; this one records from a file.
//
//   KWTV_DSP_SOURCE  raw signed 16-bit little-endian PCM the device
//                    "hears", from its start again when it ends; without
//                    it "/dev/dsp" is left to the system (which has none).
//   KWTV_DSP_FAIL    one of open, reset, stereo, speed, setfmt, getblksize:
//                    that step fails with EIO, as a busy or limited device's.
//
// Reads give at most one fragment (2048 bytes), paced in real time for the
// rate and channel count set; the rate is the nearest the device has, the
// format signed 16-bit little-endian whatever was asked. Every other file
// goes to the system's calls untouched.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr unsigned long kReset = 0x5000;
constexpr unsigned long kStereo = 0xC0045003;
constexpr unsigned long kSpeed = 0xC0045002;
constexpr unsigned long kSetFormat = 0xC0045005;
constexpr unsigned long kGetBlockSize = 0xC0045004;
constexpr int kFragmentBytes = 2048;
constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

using Clock = std::chrono::steady_clock;

struct Device {
  int descriptor = -1;  // the source file, standing for the device
  int rate = 8000;
  int channels = 1;
  long long delivered = 0;  // bytes since the first read
  Clock::time_point started;
};

std::mutex deviceMutex;
Device device;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool failing(const char* step) {
  const char* fail = std::getenv("KWTV_DSP_FAIL");
  return fail != nullptr && std::strcmp(fail, step) == 0;
}

bool isDevice(int descriptor) {
  std::lock_guard lock(deviceMutex);
  return descriptor >= 0 && descriptor == device.descriptor;
}

int failWith(int error) {
  errno = error;
  return -1;
}

int openDevice(int (*systemOpen)(const char*, int, ...)) {
  const char* source = std::getenv("KWTV_DSP_SOURCE");
  if (failing("open")) return failWith(EIO);
  std::lock_guard lock(deviceMutex);
  // One reader at a time, as the device allows.
  if (device.descriptor != -1) return failWith(EBUSY);
  const int descriptor = systemOpen(source, O_RDONLY);
  if (descriptor == -1) return -1;
  device = Device{};
  device.descriptor = descriptor;
  return descriptor;
}

bool wantsDevice(const char* path) {
  return path != nullptr && std::strcmp(path, "/dev/dsp") == 0 && std::getenv("KWTV_DSP_SOURCE") != nullptr;
}

int nearestRate(int wanted) {
  int best = kRates[0];
  for (int rate : kRates) {
    if (std::abs(rate - wanted) < std::abs(best - wanted)) best = rate;
  }
  return best;
}

int deviceControl(unsigned long request, void* argument) {
  auto* value = static_cast<int*>(argument);
  std::lock_guard lock(deviceMutex);
  switch (request) {
    case kReset:
      if (failing("reset")) return failWith(EIO);
      device.delivered = 0;
      return 0;
    case kStereo:
      if (failing("stereo")) return failWith(EIO);
      if (value == nullptr) return failWith(EFAULT);
      device.channels = *value != 0 ? 2 : 1;
      *value = device.channels - 1;
      return 0;
    case kSpeed:
      if (failing("speed")) return failWith(EIO);
      if (value == nullptr) return failWith(EFAULT);
      device.rate = nearestRate(*value);
      *value = device.rate;
      return 0;
    case kSetFormat:
      if (failing("setfmt")) return failWith(EIO);
      if (value == nullptr) return failWith(EFAULT);
      *value = 16;
      return 0;
    case kGetBlockSize:
      if (failing("getblksize")) return failWith(EIO);
      if (value == nullptr) return failWith(EFAULT);
      *value = kFragmentBytes;
      return 0;
    default: return failWith(EINVAL);
  }
}

ssize_t readDevice(int descriptor, void* buffer, size_t size, ssize_t (*systemRead)(int, void*, size_t)) {
  long long due = 0;
  {
    std::lock_guard lock(deviceMutex);
    if (device.delivered == 0) device.started = Clock::now();
    due = device.delivered;
  }
  // Sound arrives in real time: the bytes up to here are recorded only
  // once their time has passed.
  const double bytesPerSecond = static_cast<double>(device.rate) * device.channels * 2;
  std::this_thread::sleep_until(device.started + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(due / bytesPerSecond)));
  const size_t wanted = (size < kFragmentBytes ? size : kFragmentBytes) & ~static_cast<size_t>(1);
  size_t got = 0;
  bool rewound = false;
  auto* bytes = static_cast<char*>(buffer);
  while (got < wanted) {
    const ssize_t part = systemRead(descriptor, bytes + got, wanted - got);
    if (part < 0) return -1;
    if (part == 0) {
      // The source ends: the room goes on sounding from its start (an
      // empty source is silence that never comes).
      if (rewound || lseek(descriptor, 0, SEEK_SET) != 0) break;
      rewound = true;
      continue;
    }
    rewound = false;
    got += static_cast<size_t>(part);
  }
  std::lock_guard lock(deviceMutex);
  device.delivered += static_cast<long long>(got);
  return static_cast<ssize_t>(got);
}

}  // namespace

using SystemOpen = int (*)(const char*, int, ...);

// The device, or the system's call of this name (looked up once into
// `cached`).
int openWith(const char* name, SystemOpen& cached, const char* path, int flags, mode_t mode) {
  if (cached == nullptr) cached = next<SystemOpen>(name);
  if (wantsDevice(path)) return openDevice(cached);
  return cached(path, flags, mode);
}

extern "C" {

int open(const char* path, int flags, ...) {
  static SystemOpen systemOpen = nullptr;
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  return openWith("open", systemOpen, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static SystemOpen systemOpen = nullptr;
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  return openWith("open64", systemOpen, path, flags, mode);
}

int ioctl(int descriptor, unsigned long request, ...) {
  static auto systemIoctl = next<int (*)(int, unsigned long, ...)>("ioctl");
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (isDevice(descriptor)) return deviceControl(request, argument);
  return systemIoctl(descriptor, request, argument);
}

ssize_t read(int descriptor, void* buffer, size_t size) {
  static auto systemRead = next<ssize_t (*)(int, void*, size_t)>("read");
  if (isDevice(descriptor)) return readDevice(descriptor, buffer, size, systemRead);
  return systemRead(descriptor, buffer, size);
}

int close(int descriptor) {
  static auto systemClose = next<int (*)(int)>("close");
  {
    std::lock_guard lock(deviceMutex);
    if (descriptor >= 0 && descriptor == device.descriptor) device.descriptor = -1;
  }
  return systemClose(descriptor);
}

}  // extern "C"
