#include "Module_3DG_AP.h"

#include <cstdio>

#include "ap_APGameCanvas.h"
#include "ap_Midlet.h"
#include "common/com_Cast.h"
#include "common/com_LogStream.h"
#include "midp/mid_Platform.h"

Module_3DG_AP& Module_3DG_AP::getInstance() {
  static Module_3DG_AP module;
  return module;
}

Module_3DG_AP::Module_3DG_AP() {
  com_LogStream::get(com_LogStream::Information).write("Module_3DG_AP::Module_3DG_AP()\n");
}

// Runs at program exit, after the log stream may have closed: the line
// goes to the standard error stream.
Module_3DG_AP::~Module_3DG_AP() { std::fputs("Module_3DG_AP::~Module_3DG_AP()\n", stderr); }

void Module_3DG_AP::createMIDlet(mid_MIDlet** out) { com_store(out, static_cast<mid_MIDlet*>(new ap_Midlet())); }

void Module_3DG_AP::setPlatform(mid_Platform* platform) { mid_Platform::set(platform); }

void Module_3DG_AP::onTicked() {
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->requestRepaint();
}
