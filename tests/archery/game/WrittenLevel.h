#pragma once

#include <gtest/gtest.h>

#include <string>

#include "LevelWriter.h"
#include "ap_LevelData.h"

// A level written by the level writer from the test's text, or null (and
// a failure) when the text is no level or, with `checked`, the loader's
// check refuses it. The caller frees it.
inline ap_LevelData* writeTestLevel(const std::string& text, bool checked = true) {
  levelwriter::LevelImage image;
  std::string error;
  if (!levelwriter::writeLevel(text, &image, &error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  ap_LevelData* level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
  if (level == nullptr || (checked && !level->check())) {
    ADD_FAILURE() << "the level does not load: " << ap_LevelData::lastError();
    ap_LevelData::free(level);
    return nullptr;
  }
  return level;
}
