// The pool program's pictures, drawn from the table's and the balls'
// descriptions below: the cloth with its pockets ("table/layer0.png"), the
// cushions, rails and pocket rims drawn over the balls ("table/layer1.png"),
// the cue ("cue/stick.png"), the chalk dots of the aim line
// ("ui/dots/0.png" to "ui/dots/3.png"), the computer player's aim marker
// ("test/chalk_ball.png"), the sixteen balls' cube maps
// ("balls/ballNN/face0.png" to "face5.png", in the GL cube-map face order
// +X, -X, +Y, -Y, +Z, -Z) and the interface's panels with their words.
// Every picture is a function of its coordinates and the system font only,
// so the files are the same byte for byte on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pooldata {

struct Picture {
  // Relative to the data folder.
  std::string path;
  uint32_t width = 0;
  uint32_t height = 0;
  // 3 (RGB) or 4 (RGBA).
  int channels = 3;
  // Rows top down.
  std::vector<uint8_t> pixels;
};

// The colour a ball's surface shows in a direction from its centre (any
// length but 0), in the ball's own frame.
struct Rgb {
  uint8_t r, g, b;
};
Rgb ballSurface(int number, double x, double y, double z);

// The words an interface picture carries (UTF-8, '\n' between lines), by
// the picture's base name ("ui/pvt" for "ui/pvt-normal-lang-en.png",
// "ui/logo.png" for itself): in English and in Russian on a language
// picture; one without a language carries a sign, the same in both.
struct PanelWords {
  const char* base;
  const char* english;
  const char* russian;
};
const std::vector<PanelWords>& panelWords();

// Every picture, in a fixed order; false with a message when the words
// cannot be drawn (pooldata_Words.h).
bool allPictures(std::vector<Picture>& pictures, std::string& error);

// The picture as PNG bytes.
std::vector<uint8_t> encodePng(const Picture& picture);

}  // namespace pooldata
