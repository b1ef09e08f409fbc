/*
 * Gives kernel code its configuration, clock, error output and device queries through one shared
 * table of optional callbacks. Each wrapper looks up its callback at call time and uses a built-in
 * fallback when it is null, so hooks may be installed after start-up. The name hash stands apart
 * and uses no hook.
 */
#include "runtime/kernel/kernel_hooks.h"

#include <chrono>
#include <cstdio>

#include "runtime/kernel/config.h"

KernelHooks& kernelHooks() {
  static KernelHooks hooks{};
  return hooks;
}

bool readKernelConfigBool(const char* key, bool defaultValue) {
  auto* read = kernelHooks().readConfigBool;
  if (read != nullptr) return read(key, defaultValue);
  return getConfigBool(key, defaultValue ? 1 : 0) != 0;
}

int32_t readKernelConfigInt(const char* key, int32_t defaultValue) {
  auto* read = kernelHooks().readConfigInt;
  return read != nullptr ? read(key, defaultValue) : getConfigInt(key, defaultValue);
}

uint64_t kernelElapsedMs() {
  if (auto* elapsed = kernelHooks().getElapsedMs) return elapsed();
  // The base is set by the first call that reaches this fallback, so time counts from then, not
  // from process start.
  static const auto base = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base).count());
}

void reportKernelError(const char* message) {
  if (auto* report = kernelHooks().reportRuntimeError) {
    report(message);
    return;
  }
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int32_t kernelDeviceProperty(int32_t index) {
  auto* get = kernelHooks().getDeviceProperty;
  return get != nullptr ? get(index) : -1;
}

const char* kernelDeviceString(int32_t index) {
  auto* get = kernelHooks().getDeviceStringProperty;
  // A missing hook and a null result both become an empty string, so callers need no null check.
  const char* text = get != nullptr ? get(index) : nullptr;
  return text != nullptr ? text : "";
}

void kernelDisplaySize(int32_t* width, int32_t* height) {
  if (auto* get = kernelHooks().getDisplaySize) {
    get(width, height);
    return;
  }
  *width = 1280;
  *height = 720;
}

uint32_t hashNameNoCase(const char* name) {
  uint32_t hash = 5381;
  for (; *name != '\0'; ++name) {
    // Bytes from 0x80 up are sign-extended, so 0xE9 adds -23 modulo 2^32. "Ab" and "ab" both give
    // 5381, 177670, 5863208.
    int8_t c = static_cast<int8_t>(*name);
    if (c >= 'A' && c <= 'Z') c = static_cast<int8_t>(c + ('a' - 'A'));
    hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  return hash;
}
