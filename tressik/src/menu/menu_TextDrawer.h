// Free texts over the whole picture in pixel coordinates, drawn with raster
// fonts after every screen, and the fonts shared by the menus' labels.
// Main thread only.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_Camera.h"
#include "qv_Matrix.h"
#include "qv_RasterFont.h"
#include "qv_RasterText.h"
#include "qv_Renderer.h"

// The quaternion of a half turn about the X axis, with the single-precision
// cosine of pi/2 as w (not 0): it turns the raster text's pixel space (y
// down) into a scene's (y up).
inline qv::Quat4 halfTurnAboutX() {
  qv::Quat4 q;
  q.x = 1.0f;
  q.y = 0.0f;
  q.z = -0.0f;
  q.w = -4.371139e-08f;
  return q;
}

class TextDrawer {
 public:
  struct Text {
    boost::intrusive_ptr<qv::RasterTextImpl> node;
    // The font given to addText; the caller sets the node's font, text and
    // alignment.
    boost::intrusive_ptr<qv::RasterFontImpl> font;
    // x and y as fractions of the target's width and height (0, 0 the top
    // left), z a depth offset in pixels.
    float position[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
  };

  // Loads the default font through the engine storage (a font that does
  // not load is the storage's failure).
  explicit TextDrawer(const char* defaultFontPath);
  TextDrawer(const TextDrawer&) = delete;
  TextDrawer& operator=(const TextDrawer&) = delete;

  // The default font for an empty path, else the font of that path, loaded
  // on first use and kept.
  boost::intrusive_ptr<qv::RasterFontImpl> getFont(const std::string& path);
  // A new text, drawn after those made before it; owned by the drawer,
  // which never removes it.
  Text* addText(const boost::intrusive_ptr<qv::RasterFontImpl>& font);
  // Draws every text over the bound target: a 90-degree camera whose image
  // plane at depth H/2 has one unit per pixel, x to the right and y down,
  // with depth testing off.
  void draw(qv::RendererImpl* renderer);

  const std::vector<std::unique_ptr<Text>>& getTexts() const { return texts; }
  const boost::intrusive_ptr<qv::CameraImpl>& getCamera() const { return camera; }

 private:
  std::string defaultFontPath;
  boost::intrusive_ptr<qv::RasterFontImpl> defaultFont;
  std::map<std::string, boost::intrusive_ptr<qv::RasterFontImpl>> fonts;
  std::vector<std::unique_ptr<Text>> texts;
  boost::intrusive_ptr<qv::CameraImpl> camera;
};
