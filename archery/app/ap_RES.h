#pragma once

#include <cstdint>

class com_RefArray;
class jgp_RasterFont;
class m3g_Camera;
class m3g_Node;
class m3g_Transform;
class m3g_World;
class mid_Graphics;
class mid_String;

// The game's resources: the language of its texts (from the platform
// locale), the text table of that language, the resource file names by id,
// the six fonts with the toolkit's shared presets, the part of the screen
// the game uses (at most 5:3) and the camera helpers that fit pictures to
// that part and to stereo 3D. Process-wide values, no instances; the game
// canvas calls init once and release at shutdown, everything else runs on
// the main thread in between.
class ap_RES {
 public:
  static constexpr int32_t ResourceNameCount = 263;
  static constexpr float MaxAspect = 1.6666666f;

  // Returns the vertical camera offset.
  static float init(int32_t screenWidth, int32_t screenHeight);
  static void release();

  // Counted references; null for an empty slot or an id outside the table.
  static void getText(mid_String** out, int32_t id);
  static void getResName(mid_String** out, int32_t id);

  // Language, script group and font locale from "microedition.locale",
  // falling back to English when the language's table is missing.
  static void detectLocale();
  // Reads "/lang_<language>.res" into the text table.
  static void loadTexts();
  // True when every preset tag of the text is closed by its own closing
  // tag and none nests in another; `failedPreset` gets the preset named
  // in the log line when false.
  static bool checkMarkup(int32_t line, const mid_String* text, int32_t* failedPreset = nullptr);

  static int32_t getStereoDepth();
  static void setStereoDepth(int32_t depth);
  static int32_t getStereoConvergence();
  static void setStereoConvergence(int32_t convergence);
  static bool getStereoSkew();
  static void setStereoSkew(bool skew);

  // Shifts (and with the skew flag, skews) a camera transform for the
  // graphics' stereo eye.
  static void applyEyeOffset(const mid_Graphics* graphics, m3g_Transform* cameraTransform);
  // Refits a perspective camera to the used aspect, keeping its horizontal
  // view, and shifts its projection by the vertical camera offset.
  static void fitCamera(m3g_Camera* camera, bool storeExtent, bool invert);
  static void compensateCameraShift(m3g_Node* node, m3g_Node* reference);
  static void compensateNamedNodeShift(m3g_World* world, const mid_String* name);

  static void setViewport3D(mid_Graphics* graphics);
  static void setViewportFull();

  // Pixels of the used area to [-1, 1] with y upwards, in place.
  static void toNormalizedPoint(float point[2]);
  // A normalised rectangle {x, y, w, h} to pixels {x, y, w, h}.
  static void toPixelRect(const float normalised[4], int32_t pixels[4]);
  static void projectPoint(m3g_Camera* camera, m3g_Node* node, const float point[4], float out[2]);
  static void projectPointWithTransform(m3g_Camera* camera, const m3g_Transform* matrix, const m3g_Transform* transform,
                                        const float point[4], float out[2]);

  static int32_t getScreenWidth();
  static int32_t getScreenHeight();
  static int32_t getUsedWidth();
  static int32_t getUsedHeight();
  static float getUsedAspect();
  static float getVerticalCameraOffset();
  static float getViewSlope();
  static float getViewExtent();
  // Not counted; null outside init..release.
  static const mid_String* getLanguage();
  static const mid_String* getScriptGroup();
  static const mid_String* getFontLocale();
  static jgp_RasterFont* getFont(int32_t i);
  static int32_t getTextCount();
};
