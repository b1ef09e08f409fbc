// The description of one render target, shared by the application frame
// (which sends it with every update) and the graphics adaptation and the
// engine renderer (which bind it).
#pragma once

#include <cstdint>

// One render target as the renderer binds it; copied whole by value.
struct kw_vm_tagRenderTargetInfo {
  int format;
  int width;
  int height;
  int originX;
  int originY;
  int viewportX;
  int viewportY;
  int viewportWidth;
  int viewportHeight;
  // 0 pixmap copied into pColorBuffer, 1 window surface, 2 framebuffer
  // rendering into textures, any other value binds nothing.
  int targetType;
  uint8_t* pColorBuffer;
  // The native window of a type-1 target: wide enough for an X11 window id
  // on a 64-bit build.
  uintptr_t pSurface;
  uint32_t colorTextureNames[16];
  int colorTextureCount;
  uint32_t depthTextureName;
  void* context;
};
