// The function table as the host fills it: which entries still answer with
// the placeholder (returns 0, logs its name once). The list shrinks as the
// subsystems behind them are built; an entry that gets its function, or
// loses it, shows up here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/host/api_functions.h"
#include "runtime/kernel/api_table.h"

namespace {

TEST(ApiFunctions, PlaceholdersStillInTheTable) {
  installApiFunctions();
  std::vector<std::string> placeholders;
  for (int32_t i = 0; i < kApiEntryCount; ++i) {
    if (isApiEntryPlaceholder(getInstalledApiFunction(i))) placeholders.emplace_back(kApiEntryNames[i]);
  }
  const std::vector<std::string> expected = {
      "eglBindAPI", "eglBindTexImage", "eglChooseConfig", "eglCopyBuffers", "eglCreateContext",
      "eglCreatePbufferFromClientBuffer", "eglCreatePbufferSurface", "eglCreatePixmapSurface",
      "eglCreateWindowSurface", "eglDestroyContext", "eglDestroySurface", "eglGetConfigAttrib", "eglGetConfigs",
      "eglGetCurrentContext", "eglGetCurrentDisplay", "eglGetCurrentSurface", "eglGetDisplay", "eglGetError",
      "eglGetProcAddress", "eglInitialize", "eglMakeCurrent", "eglQueryAPI", "eglQueryContext", "eglQueryString",
      "eglQuerySurface", "eglReleaseTexImage", "eglReleaseThread", "eglSurfaceAttrib", "eglSwapBuffers",
      "eglSwapInterval", "eglTerminate", "eglWaitClient", "eglWaitGL", "eglWaitNative", "glActiveTexture",
      "glAlphaFunc", "glAlphaFuncx", "glAttachShader", "glBindAttribLocation", "glBindBuffer", "glBindFramebuffer",
      "glBindRenderbuffer", "glBindTexture", "glBlendColor", "glBlendEquation", "glBlendEquationSeparate",
      "glBlendFunc", "glBlendFuncSeparate", "glBufferData", "glBufferSubData", "glCheckFramebufferStatus",
      "glClear", "glClearColor", "glClearColorx", "glClearDepthf", "glClearDepthx", "glClearStencil",
      "glClientActiveTexture", "glClipPlanef", "glClipPlanex", "glColor4f", "glColor4ub", "glColor4x",
      "glColorMask", "glColorPointer", "glCompileShader", "glCompressedTexImage2D", "glCompressedTexSubImage2D",
      "glCopyTexImage2D", "glCopyTexSubImage2D", "glCreateProgram", "glCreateShader", "glCullFace",
      "glDeleteBuffers", "glDeleteFramebuffers", "glDeleteProgram", "glDeleteRenderbuffers", "glDeleteShader",
      "glDeleteTextures", "glDepthFunc", "glDepthMask", "glDepthRangef", "glDepthRangex", "glDetachShader",
      "glDisable", "glDisableClientState", "glDisableVertexAttribArray", "glDrawArrays", "glDrawElements",
      "glEnable", "glEnableClientState", "glEnableVertexAttribArray", "glFinish", "glFlush", "glFogf", "glFogfv",
      "glFogx", "glFogxv", "glFramebufferRenderbuffer", "glFramebufferTexture2D", "glFrontFace", "glFrustumf",
      "glFrustumx", "glGenBuffers", "glGenFramebuffers", "glGenRenderbuffers", "glGenTextures", "glGenerateMipmap",
      "glGetActiveAttrib", "glGetActiveUniform", "glGetAttachedShaders", "glGetAttribLocation", "glGetBooleanv",
      "glGetBufferParameteriv", "glGetClipPlanef", "glGetClipPlanex", "glGetError", "glGetFixedv", "glGetFloatv",
      "glGetFramebufferAttachmentParameteriv", "glGetIntegerv", "glGetLightfv", "glGetLightxv", "glGetMaterialfv",
      "glGetMaterialxv", "glGetPointerv", "glGetProgramInfoLog", "glGetProgramiv", "glGetRenderbufferParameteriv",
      "glGetShaderInfoLog", "glGetShaderPrecisionFormat", "glGetShaderSource", "glGetShaderiv", "glGetString",
      "glGetTexEnvfv", "glGetTexEnviv", "glGetTexEnvxv", "glGetTexParameterfv", "glGetTexParameteriv",
      "glGetTexParameterxv", "glGetUniformLocation", "glGetUniformfv", "glGetUniformiv",
      "glGetVertexAttribPointerv", "glGetVertexAttribfv", "glGetVertexAttribiv", "glHint", "glIsBuffer",
      "glIsEnabled", "glIsFramebuffer", "glIsProgram", "glIsRenderbuffer", "glIsShader", "glIsTexture",
      "glLightModelf", "glLightModelfv", "glLightModelx", "glLightModelxv", "glLightf", "glLightfv", "glLightx",
      "glLightxv", "glLineWidth", "glLineWidthx", "glLinkProgram", "glLoadIdentity", "glLoadMatrixf",
      "glLoadMatrixx", "glLogicOp", "glMaterialf", "glMaterialfv", "glMaterialx", "glMaterialxv", "glMatrixMode",
      "glMultMatrixf", "glMultMatrixx", "glMultiTexCoord4f", "glMultiTexCoord4x", "glNormal3f", "glNormal3x",
      "glNormalPointer", "glOrthof", "glOrthox", "glPixelStorei", "glPointParameterf", "glPointParameterfv",
      "glPointParameterx", "glPointParameterxv", "glPointSize", "glPointSizePointerOES", "glPointSizex",
      "glPolygonOffset", "glPolygonOffsetx", "glPopMatrix", "glPushMatrix", "glReadPixels",
      "glReleaseShaderCompiler", "glRenderbufferStorage", "glRotatef", "glRotatex", "glSampleCoverage",
      "glSampleCoveragex", "glScalef", "glScalex", "glScissor", "glShadeModel", "glShaderBinary", "glShaderSource",
      "glStencilFunc", "glStencilFuncSeparate", "glStencilMask", "glStencilMaskSeparate", "glStencilOp",
      "glStencilOpSeparate", "glTexCoordPointer", "glTexEnvf", "glTexEnvfv", "glTexEnvi", "glTexEnviv", "glTexEnvx",
      "glTexEnvxv", "glTexImage2D", "glTexParameterf", "glTexParameterfv", "glTexParameteri", "glTexParameteriv",
      "glTexParameterx", "glTexParameterxv", "glTexSubImage2D", "glTranslatef", "glTranslatex", "glUniform1f",
      "glUniform1fv", "glUniform1i", "glUniform1iv", "glUniform2f", "glUniform2fv", "glUniform2i", "glUniform2iv",
      "glUniform3f", "glUniform3fv", "glUniform3i", "glUniform3iv", "glUniform4f", "glUniform4fv", "glUniform4i",
      "glUniform4iv", "glUniformMatrix2fv", "glUniformMatrix3fv", "glUniformMatrix4fv", "glUseProgram",
      "glValidateProgram", "glVertexAttrib1f", "glVertexAttrib1fv", "glVertexAttrib2f", "glVertexAttrib2fv",
      "glVertexAttrib3f", "glVertexAttrib3fv", "glVertexAttrib4f", "glVertexAttrib4fv", "glVertexAttribPointer",
      "glVertexPointer", "glViewport", "getAccelerometerProperty", "getAccelerometerX", "getAccelerometerY",
      "getAccelerometerZ", "startAccelerometer", "stopAccelerometer", "getAudioProperty", "isAudioFormatSupported",
      "isAudioPlaying", "pauseAudio", "playAudioFile", "playAudioFromBuffer", "unpauseAudio", "setAudioProperty",
      "stopAudio", "getRandom32", "sha1Digest", "finishSha1", "startSha1", "updateSha1", "verifyRsaSignature",
      "apiStub307", "printDebugText", "apiStub317", "apiStub318", "apiStub319", "apiStub320", "addGameDrive",
      "removeGameDrive", "getGLProperty", "getGLNativeDisplay", "textToAddress", "swapBytes32Twin",
      "swapBytes16Twin", "lookUpHost", "cancelHostLookup", "addressToText", "swapBytes32", "swapBytes16",
      "formatSocketAddress", "getFirstPressedKey", "clearKeyboardState", "takeKeyChar", "getKeyName",
      "getKeyboardProperty", "getKeyState", "setKeyboardProperty", "updateKeyboardState", "getPointerProperty",
      "getPointerButtonState", "getTouchState", "getTouchX", "getTouchY", "getPointerX", "getPointerY",
      "addPointerCallback", "setPointerProperty", "removePointerCallback", "updatePointerState", "getSecureData",
      "putSecureData", "acceptSocket", "bindSocket", "closeSocket", "connectSocket", "createSocket",
      "getSocketProperty", "getSocketLocalAddress", "getSocketPeerAddress", "getNetworkString", "listenSocket",
      "setSocketCallbackId3", "receiveSocket", "receiveSocketFrom", "sendSocket", "sendSocketTo",
      "setSocketCallbackId4", "getSoundChannelProperty", "pauseSoundChannel", "playSound",
      "setSoundChannelCallback", "resumeSoundChannel", "setSoundChannelProperty", "stopSoundChannel",
      "clearSoundChannelCallbacks", "getFreeSoundChannel", "getSoundProperty", "pauseAllSounds", "resumeAllSounds",
      "setSoundProperty", "stopAllSounds", "rgbToPixel", "getSurfaceProperty", "addDirtyRect", "getSurfacePointer",
      "apiStub483", "setSurfaceProperty", "configureSurface", "presentSurface", "getVibraProperty",
      "setVibraProperty", "stopVibration", "vibrate", "getVideoProperty", "isVideoCodecSupported", "isVideoPlaying",
      "pauseVideo", "playVideoFile", "playVideoFromMemory", "unpauseVideo", "setVideoProperty", "stopVideo",
  };
  EXPECT_EQ(placeholders, expected);
}

TEST(ApiFunctions, InstalledEntriesAreTheRuntimeFunctions) {
  installApiFunctions();
  const auto unavailable = reinterpret_cast<ApiFunction>(&unavailableApiEntry);
  for (int32_t entry : {73, 174, 265, 386, 408, 409, 410, 411}) {
    EXPECT_EQ(getInstalledApiFunction(entry), unavailable) << kApiEntryNames[entry];
  }
  // The entries every test game uses.
  for (int32_t entry : {313, 325, 326, 329, 340, 412, 378}) {
    EXPECT_FALSE(isApiEntryPlaceholder(getInstalledApiFunction(entry))) << kApiEntryNames[entry];
    EXPECT_NE(getInstalledApiFunction(entry), unavailable) << kApiEntryNames[entry];
  }
}

}  // namespace
