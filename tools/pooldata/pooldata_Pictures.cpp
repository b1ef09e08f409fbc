#include "pooldata_Pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

#include "pooldata_Words.h"
#include "qv_ImageFixtures.h"

namespace pooldata {

namespace {

// ---- the table -----------------------------------------------------------------------------
// The table as the program lays it out (ball units, origin at the centre,
// y up): the cushion faces, the pockets' widths, the spots. The program's
// table camera shows ball point (x, y) at canvas pixel (960 + 27 x, 540 - 27 y).
constexpr double kLeft = -33.07, kRight = 33.07, kBottom = -16.57, kTop = 16.57;
constexpr double kCornerWidth = 2.225, kMiddleHalfWidth = 1.6;
constexpr double kFootSpotX = 16.535, kHeadStringX = -16.535;
constexpr double kCanvasPerBall = 27.0;
// How far the cushion rubber reaches out from its face.
constexpr double kCushionDepth = 1.1;
// Pocket holes are a little wider than the circles that catch the balls;
// a rim runs round each.
constexpr double kHoleMargin = 0.55;
constexpr double kRimWidth = 0.45;

struct Vec2 {
  double x, y;
};

struct Colour {
  double r, g, b, a;
};

Colour mix(const Colour& p, const Colour& q, double t) {
  return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

Colour scaled(const Colour& c, double f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

const Colour kCloth = {28, 110, 130, 255};
const Colour kClothLine = {62, 140, 158, 255};
const Colour kPocketEdge = {28, 26, 24, 255};
const Colour kPocketDeep = {6, 6, 6, 255};
const Colour kCushion = {20, 88, 106, 255};
const Colour kRim = {38, 32, 28, 255};
const Colour kWood = {116, 64, 30, 255};
const Colour kSight = {236, 226, 200, 255};
const Colour kClear = {0, 0, 0, 0};

struct Pocket {
  Vec2 centre;
  double hole;
};

// The circles that catch the balls, widened by the margin.
std::array<Pocket, 6> pockets() {
  const double corner = 0.707 * kCornerWidth;
  const double middle = kMiddleHalfWidth;
  return {{{{kLeft, kBottom}, corner + kHoleMargin},
           {{kLeft, kTop}, corner + kHoleMargin},
           {{kRight, kBottom}, corner + kHoleMargin},
           {{kRight, kTop}, corner + kHoleMargin},
           {{0.0, kBottom - middle}, middle + kHoleMargin},
           {{0.0, kTop + middle}, middle + kHoleMargin}}};
}

double distance(Vec2 p, Vec2 q) { return std::hypot(p.x - q.x, p.y - q.y); }

// The distance of a point outside the playing area to it (0 inside).
double outside(Vec2 p) {
  const double dx = std::max({kLeft - p.x, p.x - kRight, 0.0});
  const double dy = std::max({kBottom - p.y, p.y - kTop, 0.0});
  return std::hypot(dx, dy);
}

// The pocket whose hole (plus `extra`) holds the point, or null.
const Pocket* pocketAt(Vec2 p, double extra) {
  static const std::array<Pocket, 6> all = pockets();
  for (const Pocket& pocket : all)
    if (distance(p, pocket.centre) < pocket.hole + extra) return &pocket;
  return nullptr;
}

// The cloth with its lines and the pockets' holes, seen from above.
Colour lowerTable(Vec2 p) {
  if (const Pocket* pocket = pocketAt(p, 0.0)) {
    const double depth = 1.0 - distance(p, pocket->centre) / pocket->hole;
    return mix(kPocketEdge, kPocketDeep, std::min(1.0, depth * 1.6));
  }
  Colour c = kCloth;
  if (std::fabs(p.x - kHeadStringX) < 0.05 && std::fabs(p.y) < kTop) c = kClothLine;
  if (distance(p, {kFootSpotX, 0.0}) < 0.2) c = kClothLine;
  // The cushions' shade on the cloth along their faces.
  const double fromFace = std::min({p.x - kLeft, kRight - p.x, p.y - kBottom, kTop - p.y});
  if (fromFace >= 0.0 && fromFace < 0.6) c = scaled(c, 0.82 + 0.18 * fromFace / 0.6);
  return c;
}

// A diamond sight on the rails: eight spaces along the long rails, four
// along the short ones, in the middle of the rail's visible band.
bool onSight(Vec2 p) {
  const double railMiddleX = kRight + kCushionDepth + 0.75;
  const double railMiddleY = kTop + kCushionDepth + 1.1;
  const double step = (kRight - kLeft) / 8.0;
  for (int i = 1; i < 8; ++i) {
    if (i == 4) continue;  // the middle pockets
    const double x = kLeft + step * i;
    for (double y : {railMiddleY, -railMiddleY})
      if (std::fabs(p.x - x) + std::fabs(p.y - y) < 0.32) return true;
  }
  const double shortStep = (kTop - kBottom) / 4.0;
  for (int i = 1; i < 4; ++i) {
    const double y = kBottom + shortStep * i;
    for (double x : {railMiddleX, -railMiddleX})
      if (std::fabs(p.x - x) + std::fabs(p.y - y) < 0.32) return true;
  }
  return false;
}

// Over the balls: the pocket rims, the cushions and the wooden rails;
// clear over the playing area and the pockets' holes.
Colour upperTable(Vec2 p) {
  if (const Pocket* pocket = pocketAt(p, 0.0)) {
    (void)pocket;
    return kClear;
  }
  if (const Pocket* pocket = pocketAt(p, kRimWidth)) {
    const double across = (distance(p, pocket->centre) - pocket->hole) / kRimWidth;
    return scaled(kRim, 0.8 + 0.5 * std::sin(across * 3.14159265358979));
  }
  const double out = outside(p);
  if (out <= 0.0) return kClear;
  if (out < kCushionDepth) return scaled(kCushion, 0.75 + 0.25 * out / kCushionDepth);
  if (onSight(p)) return kSight;
  const double grain = 0.9 + 0.06 * std::sin(p.x * 2.3 + 1.7 * std::sin(p.y * 0.9)) + 0.04 * std::sin(p.y * 11.0);
  return scaled(kWood, grain);
}

// Averages 2 x 2 samples of a pixel; colours weighted by their alpha.
template <class Shade>
Colour supersampled(double px, double py, double scale, Shade shade, Vec2 (*toSpace)(double, double)) {
  Colour sum = {0, 0, 0, 0};
  for (double oy : {0.25, 0.75}) {
    for (double ox : {0.25, 0.75}) {
      const Colour c = shade(toSpace((px + ox) * scale, (py + oy) * scale));
      sum.r += c.r * c.a;
      sum.g += c.g * c.a;
      sum.b += c.b * c.a;
      sum.a += c.a;
    }
  }
  if (sum.a <= 0.0) return kClear;
  return {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 4.0};
}

uint8_t byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

void put(Picture& picture, uint32_t x, uint32_t y, const Colour& c) {
  uint8_t* out = &picture.pixels[(size_t(y) * picture.width + x) * size_t(picture.channels)];
  out[0] = byte(c.r);
  out[1] = byte(c.g);
  out[2] = byte(c.b);
  if (picture.channels == 4) out[3] = byte(c.a);
}

Picture blank(const std::string& path, uint32_t width, uint32_t height, int channels) {
  Picture picture;
  picture.path = path;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.pixels.assign(size_t(width) * height * size_t(channels), 0);
  return picture;
}

Vec2 canvasToBall(double x, double y) { return {(x - 960.0) / kCanvasPerBall, (540.0 - y) / kCanvasPerBall}; }

Picture tablePicture(const std::string& path, int channels, Colour (*shade)(Vec2)) {
  Picture picture = blank(path, 1920, 1080, channels);
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) put(picture, x, y, supersampled(x, y, 1.0, shade, canvasToBall));
  return picture;
}

// ---- the cue -------------------------------------------------------------------------------
// Along its length s from the butt (0) to the tip (1): a dark butt with a
// ring, the maple shaft, a white ferrule and the blue chalked tip,
// narrowing from the butt's full thickness to a little over half of it.
Colour cueAt(double s, double t) {
  const double half = 0.5 * (1.0 - 0.45 * s);
  const double across = std::fabs(t - 0.5) / half;
  if (s < 0.0 || s > 1.0 || across > 1.0) return kClear;
  Colour c;
  if (s < 0.02)
    c = {30, 24, 20, 255};
  else if (s < 0.30)
    c = {72, 34, 16, 255};
  else if (s < 0.32)
    c = {220, 200, 150, 255};
  else if (s < 0.36)
    c = {72, 34, 16, 255};
  else if (s < 0.965)
    c = {226, 192, 134, 255};
  else if (s < 0.985)
    c = {242, 240, 232, 255};
  else
    c = {70, 118, 196, 255};
  // Rounded: lighter along the middle line.
  return scaled(c, 0.7 + 0.3 * std::sqrt(1.0 - across * across));
}

Picture cuePicture() {
  Picture picture = blank("cue/stick.png", 512, 14, 4);
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      Colour sum = {0, 0, 0, 0};
      for (double oy : {0.25, 0.75})
        for (double ox : {0.25, 0.75}) {
          const Colour c = cueAt((x + ox) / picture.width, (y + oy) / picture.height);
          sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
        }
      put(picture, x, y, sum.a > 0 ? Colour{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 4.0} : kClear);
    }
  }
  return picture;
}

// ---- chalk ---------------------------------------------------------------------------------
// A small hash, for the ragged edges of chalk strokes.
double hashNoise(uint32_t a, uint32_t b) {
  uint32_t h = a * 374761393u + b * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return double(h & 0xFFFF) / 65535.0;
}

// An elongated chalk blob: white, its alpha fading and broken at the rim.
Picture dotPicture(int index) {
  static const uint32_t kWidths[4] = {24, 28, 20, 26};
  Picture picture = blank("ui/dots/" + std::to_string(index) + ".png", kWidths[index], 12, 4);
  const double cx = picture.width / 2.0, cy = picture.height / 2.0;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const double u = (x + 0.5 - cx) / (cx - 1.0), v = (y + 0.5 - cy) / (cy - 1.5);
      const double r = u * u + v * v;
      const double grain = hashNoise(x + 97u * uint32_t(index), y);
      const double alpha = r < 1.0 ? std::clamp((1.0 - r) * 2.5, 0.0, 1.0) * (0.55 + 0.45 * grain) : 0.0;
      put(picture, x, y, {240, 240, 236, alpha * 255.0});
    }
  }
  return picture;
}

// A chalk ring.
Picture chalkBallPicture() {
  Picture picture = blank("test/chalk_ball.png", 64, 64, 4);
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const double r = std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0);
      const double ring = std::clamp(1.0 - std::fabs(r - 27.0) / 3.0, 0.0, 1.0);
      put(picture, x, y, {240, 240, 236, ring * (0.6 + 0.4 * hashNoise(x, y + 1000u)) * 255.0});
    }
  }
  return picture;
}

// ---- the balls -----------------------------------------------------------------------------
// Ball colours: the cue ball, the seven solids, the black; the stripes 9 to
// 15 carry the solids' colours on a white ball.
const Colour kBallColours[9] = {{246, 243, 232, 255}, {246, 196, 28, 255}, {30, 72, 196, 255},
                                {208, 34, 38, 255},   {112, 42, 150, 255}, {242, 118, 30, 255},
                                {22, 132, 72, 255},   {122, 28, 38, 255},  {22, 22, 24, 255}};
const Colour kIvory = {244, 241, 228, 255};
const Colour kInk = {24, 24, 26, 255};
const Colour kCueDot = {196, 40, 48, 255};

// Digits of 5 x 7 dots, a row a string.
const char* const kDigits[10][7] = {
    {"01110", "10001", "10011", "10101", "11001", "10001", "01110"},
    {"00100", "01100", "00100", "00100", "00100", "00100", "01110"},
    {"01110", "10001", "00001", "00010", "00100", "01000", "11111"},
    {"11111", "00010", "00100", "00010", "00001", "10001", "01110"},
    {"00010", "00110", "01010", "10010", "11111", "00010", "00010"},
    {"11111", "10000", "11110", "00001", "00001", "10001", "01110"},
    {"00110", "01000", "10000", "11110", "10001", "10001", "01110"},
    {"11111", "00001", "00010", "00100", "01000", "01000", "01000"},
    {"01110", "10001", "10001", "01110", "10001", "10001", "01110"},
    {"01110", "10001", "10001", "01111", "00001", "00010", "01100"},
};

// Whether the number's digits cover point (u, v) of the disc, whose radius
// is 1 (v up).
bool inkAt(int number, double u, double v) {
  const std::string digits = std::to_string(number);
  const double cell = 0.17;  // one dot of a digit
  const double width = digits.size() * 5 * cell + (digits.size() - 1) * cell;
  const double left = -width / 2.0;
  const double top = 3.5 * cell;
  const int row = int(std::floor((top - v) / cell));
  if (row < 0 || row >= 7) return false;
  for (size_t i = 0; i < digits.size(); ++i) {
    const double start = left + i * 6 * cell;
    const int column = int(std::floor((u - start) / cell));
    if (column >= 0 && column < 5 && kDigits[digits[i] - '0'][row][column] == '1') return true;
  }
  return false;
}

}  // namespace

Rgb ballSurface(int number, double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  x /= length;
  y /= length;
  z /= length;
  Colour c;
  if (number == 0) {
    // The cue ball: ivory with six red dots on the axes, so that its spin
    // shows.
    c = kIvory;
    if (std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) > 0.985) c = kCueDot;
    return {byte(c.r), byte(c.g), byte(c.b)};
  }
  const bool stripe = number > 8;
  const Colour body = kBallColours[stripe ? number - 8 : number];
  c = stripe ? (std::fabs(z) < 0.55 ? body : kIvory) : body;
  // The numbers sit in white discs on both ends of the y axis.
  const double pole = std::fabs(y);
  const double discCosine = 0.84;
  if (pole > discCosine) {
    const double scale = std::sqrt(1.0 - discCosine * discCosine) / discCosine;
    // Upright in the +Y and -Y face pictures.
    const double u = x / pole / scale;
    const double v = (y > 0 ? -z : z) / pole / scale;
    c = inkAt(number, u, v) ? kInk : kIvory;
  }
  return {byte(c.r), byte(c.g), byte(c.b)};
}

namespace {

// Direction of texel (s, t) (0 to 1, t down the picture) of a GL cube face.
void faceDirection(int face, double s, double t, double& x, double& y, double& z) {
  const double sc = 2.0 * s - 1.0, tc = 2.0 * t - 1.0;
  switch (face) {
    case 0: x = 1, y = -tc, z = -sc; break;
    case 1: x = -1, y = -tc, z = sc; break;
    case 2: x = sc, y = 1, z = tc; break;
    case 3: x = sc, y = -1, z = -tc; break;
    case 4: x = sc, y = -tc, z = 1; break;
    default: x = -sc, y = -tc, z = -1; break;
  }
}

Picture ballFace(int number, int face) {
  char path[64];
  std::snprintf(path, sizeof path, "balls/ball%02d/face%d.png", number, face);
  const uint32_t edge = 128;
  Picture picture = blank(path, edge, edge, 3);
  for (uint32_t j = 0; j < edge; ++j) {
    for (uint32_t i = 0; i < edge; ++i) {
      double r = 0, g = 0, b = 0;
      for (double oy : {0.25, 0.75}) {
        for (double ox : {0.25, 0.75}) {
          double x, y, z;
          faceDirection(face, (i + ox) / edge, (j + oy) / edge, x, y, z);
          const Rgb c = ballSurface(number, x, y, z);
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      put(picture, i, j, {r / 4.0, g / 4.0, b / 4.0, 255});
    }
  }
  return picture;
}

// ---- the interface -------------------------------------------------------------------------
// Chalk-board pictures: a panel of one colour (named by the picture's base
// name) with a light border; a language picture carries a marker band over
// its upper part, red for Russian and blue for English, so the two are told
// apart at a glance. Highlighted looks are lighter, selected ones yellower.
const Colour kRussianMarker = {214, 40, 40, 255};
const Colour kEnglishMarker = {40, 92, 232, 255};
const Colour kBorder = {236, 232, 220, 255};

Colour panelColour(const std::string& base) {
  uint32_t h = 2166136261u;
  for (char c : base) h = (h ^ uint8_t(c)) * 16777619u;
  return {60.0 + double(h & 0x7F), 60.0 + double((h >> 8) & 0x7F), 60.0 + double((h >> 16) & 0x7F), 255};
}

Colour lookOf(const Colour& fill, const std::string& look) {
  if (look == "highlighted") return mix(fill, {255, 255, 255, 255}, 0.55);
  if (look == "selected") return mix(fill, {250, 220, 40, 255}, 0.7);
  return fill;
}

uint32_t borderOf(uint32_t width, uint32_t height) { return std::max(2u, std::min(width, height) / 20); }

bool inMarkerBand(uint32_t y, uint32_t height) { return double(y) < 0.4 * height; }

// `marker` alpha 0 for an unlocalised picture.
Picture panel(const std::string& path, uint32_t width, uint32_t height, const Colour& fill, const Colour& marker) {
  Picture picture = blank(path, width, height, 4);
  const uint32_t border = borderOf(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const bool edge = x < border || y < border || x >= width - border || y >= height - border;
      const bool band = marker.a > 0 && inMarkerBand(y, height);
      put(picture, x, y, edge ? kBorder : band ? marker : fill);
    }
  return picture;
}

// The relative luminance of a colour (sRGB channels made linear).
double luminance(const Colour& c) {
  auto linear = [](double channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Words on a fill are in the light border colour or in the balls' dark ink,
// whichever stands out more from it: the ratio of the two luminances, each
// plus 0.05 (the usual measure of how well text reads on its ground). So
// the highlighted looks, the lightest, get dark words.
Colour wordInk(const Colour& fill) {
  const double ground = luminance(fill) + 0.05;
  const double onLight = (luminance(kBorder) + 0.05) / ground;
  const double onDark = ground / (luminance(kInk) + 0.05);
  return onLight >= onDark ? kBorder : kInk;
}

// Writes the words in the panel's fill under the marker band (the whole fill
// without one), inside the middle four fifths of its width and an eighth of
// the fill's height off its top and bottom: the fill shows all round them,
// and the screens' tests find a picture by its fill beside the words.
bool writeOnPanel(Picture& picture, const Colour& fill, bool markerBand, const char* words, std::string& error) {
  if (words == nullptr || !wordsAvailable()) return true;
  const uint32_t border = borderOf(picture.width, picture.height);
  uint32_t top = border;
  if (markerBand)
    while (inMarkerBand(top, picture.height)) ++top;
  const uint32_t bottom = picture.height - border;
  const uint32_t inset = std::max(2u, (bottom - top) / 8);
  WordBox box;
  box.left = picture.width / 10;
  box.right = picture.width - picture.width / 10;
  box.top = top + inset;
  box.bottom = bottom - inset;
  const Colour ink = wordInk(fill);
  return drawWords(picture, box, words, {byte(ink.r), byte(ink.g), byte(ink.b)}, error);
}

// A 5 x 7 digit in white on the panel.
Picture numberPicture(int digit) {
  Picture picture = panel("ui/numbers/" + std::to_string(digit) + ".png", 60, 80, panelColour("ui/numbers"), kClear);
  for (uint32_t y = 0; y < 56; ++y)
    for (uint32_t x = 0; x < 40; ++x)
      if (kDigits[digit][y / 8][x / 8] == '1') put(picture, x + 10, y + 12, kBorder);
  return picture;
}

// A chalk arrow pointing along the picture's length (to the right).
Picture arrowPicture() {
  Picture picture = blank("test/chalk_arrow.png", 64, 64, 4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const double u = (x + 0.5) / 64.0, v = std::fabs((y + 0.5) / 64.0 - 0.5);
      const bool shaft = u < 0.6 && v < 0.1;
      const bool head = u >= 0.5 && v < 0.45 * (1.0 - u) / 0.5;
      put(picture, x, y, {240, 240, 236, shaft || head ? 230.0 : 0.0});
    }
  return picture;
}

struct Panel {
  const char* base;
  uint32_t width, height;
};

// Buttons with their three looks ("-normal", "-highlighted", "-selected";
// the language button has no selected look).
const Panel kPlainButtons[] = {{"ui/back", 150, 150},     {"ui/help", 150, 150}, {"ui/go", 200, 150},
                               {"ui/yes", 120, 80},       {"ui/no", 120, 80},    {"ui/arrow-left", 80, 80},
                               {"ui/arrow-right", 80, 80}};
const Panel kLanguageButtons[] = {{"ui/pvt", 440, 120},        {"ui/pvp", 440, 120},        {"ui/lang", 180, 100},
                                  {"ui/answer-yes", 200, 100}, {"ui/answer-not", 200, 100}, {"ui/help-rules", 400, 120},
                                  {"ui/help-about", 400, 120}, {"ui/rules-link", 200, 80}};
const Panel kLanguagePictures[] = {
    {"words/fault", 400, 120},       {"words/breaks", 220, 70},     {"words/player", 220, 70},
    {"words/player1", 240, 70},      {"words/player2", 240, 70},    {"words/tv", 120, 70},
    {"ui/leave-question", 800, 150}, {"ui/options-racks", 300, 80}, {"ui/options-hints", 300, 80},
    {"ui/options-first", 300, 80},   {"ui/rules-text", 1200, 500},  {"ui/about-text", 1000, 500},
    {"ui/help-title", 600, 120}};
const Panel kPlainPictures[] = {{"ui/logo.png", 688, 260},
                                {"imgStickerKW.png", 160, 80},
                                {"ui/winner.png", 720, 200},
                                {"powerbar/frame.png", 120, 500},
                                {"ui/ball_solid.png", 70, 70},
                                {"ui/ball_striped.png", 70, 70},
                                {"ui/ball_eight.png", 70, 70},
                                {"ui/UIMain_Rus_state01.png", 64, 64},
                                {"ui/UIMain_Rus_state02.png", 64, 64},
                                {"ui/UIMain_En_state01.png", 64, 64},
                                {"ui/UIMain_En_state02.png", 64, 64},
                                {"ui/player.png", 64, 64},
                                {"ui/en/player.png", 64, 64},
                                {"ui/breaks.png", 64, 64},
                                {"ui/en/breaks.png", 64, 64}};

// The words (or the sign) of a picture base name in a language ("ru",
// "en"; null for a picture without one); null for a wordless picture.
const char* wordsOf(const std::string& base, const char* lang) {
  for (const PanelWords& words : panelWords())
    if (base == words.base) return lang != nullptr && std::string(lang) == "ru" ? words.russian : words.english;
  return nullptr;
}

bool addInterface(std::vector<Picture>& pictures, std::string& error) {
  static const char* const kLooks[3] = {"normal", "highlighted", "selected"};
  auto add = [&](Picture picture, const Colour& fill, bool markerBand, const char* words) {
    if (!writeOnPanel(picture, fill, markerBand, words, error)) return false;
    pictures.push_back(std::move(picture));
    return true;
  };
  for (const Panel& button : kPlainButtons)
    for (const char* look : kLooks) {
      const Colour fill = lookOf(panelColour(button.base), look);
      if (!add(panel(std::string(button.base) + "-" + look + ".png", button.width, button.height, fill, kClear), fill,
               false, wordsOf(button.base, nullptr)))
        return false;
    }
  for (const Panel& button : kLanguageButtons)
    for (const char* look : kLooks) {
      if (std::string(button.base) == "ui/lang" && std::string(look) == "selected") continue;
      const Colour fill = lookOf(panelColour(button.base), look);
      for (const char* lang : {"ru", "en"})
        if (!add(panel(std::string(button.base) + "-" + look + "-lang-" + lang + ".png", button.width, button.height,
                       fill, std::string(lang) == "ru" ? kRussianMarker : kEnglishMarker),
                 fill, true, wordsOf(button.base, lang)))
          return false;
    }
  for (const Panel& word : kLanguagePictures)
    for (const char* lang : {"ru", "en"})
      if (!add(panel(std::string(word.base) + "-lang-" + lang + ".png", word.width, word.height, panelColour(word.base),
                     std::string(lang) == "ru" ? kRussianMarker : kEnglishMarker),
               panelColour(word.base), true, wordsOf(word.base, lang)))
        return false;
  for (const Panel& plain : kPlainPictures)
    if (!add(panel(plain.base, plain.width, plain.height, panelColour(plain.base), kClear), panelColour(plain.base),
             false, wordsOf(plain.base, nullptr)))
      return false;
  for (int digit = 0; digit < 10; ++digit) pictures.push_back(numberPicture(digit));
  // The power bar's fill, and its mask: the shader reads the mask's rows
  // from power / 2 down to power / 2 + 1 / 2, so a mask black above its
  // middle and white below shows the bottom part of the bar, as much of it
  // as the power.
  pictures.push_back(panel("powerbar/fill.png", 120, 500, {230, 90, 40, 255}, kClear));
  Picture mask = blank("powerbar/mask.png", 120, 500, 4);
  for (uint32_t y = 0; y < 500; ++y)
    for (uint32_t x = 0; x < 120; ++x) {
      const double level = y >= 250 ? 255.0 : 0.0;
      put(mask, x, y, {level, level, level, 255});
    }
  pictures.push_back(std::move(mask));
  pictures.push_back(arrowPicture());
  // Two chalk brackets round the rack count of the score panel.
  Picture brackets = blank("ui/parentheses.png", 120, 80, 4);
  for (uint32_t y = 0; y < 80; ++y)
    for (uint32_t x = 0; x < 120; ++x)
      if (x < 10 || x >= 110) put(brackets, x, y, kBorder);
  pictures.push_back(std::move(brackets));
  // The splash: a dark board with a lighter frame.
  Picture splash = blank("splash.png", 1920, 1080, 3);
  for (uint32_t y = 0; y < 1080; ++y)
    for (uint32_t x = 0; x < 1920; ++x) {
      const bool frame = x < 40 || y < 40 || x >= 1880 || y >= 1040;
      put(splash, x, y, frame ? kWood : Colour{30, 52, 44, 255});
    }
  pictures.push_back(std::move(splash));
  return true;
}

}  // namespace

const std::vector<PanelWords>& panelWords() {
  // Signs for the buttons without a language: back and the left arrow
  // point back, "go" and the right arrow on, a plus and a minus sign say
  // yes and no. The winner's picture has no language either: first place.
  static const std::vector<PanelWords> kWords = {
      {"ui/pvt", "PLAYER VS TV", "ИГРОК ПРОТИВ ТВ"},
      {"ui/pvp", "PLAYER VS PLAYER", "ИГРОК ПРОТИВ ИГРОКА"},
      {"ui/lang", "ENGLISH", "РУССКИЙ"},
      {"ui/answer-yes", "YES", "ДА"},
      {"ui/answer-not", "NO", "НЕТ"},
      {"ui/help-rules", "RULES", "ПРАВИЛА"},
      {"ui/help-about", "ABOUT", "ОБ ИГРЕ"},
      {"ui/rules-link", "RULES", "ПРАВИЛА"},
      {"words/fault", "FOUL", "ФОЛ"},
      {"words/breaks", "BREAKS", "РАЗБИТИЯ"},
      {"words/player", "PLAYER", "ИГРОК"},
      {"words/player1", "PLAYER 1", "ИГРОК 1"},
      {"words/player2", "PLAYER 2", "ИГРОК 2"},
      {"words/tv", "TV", "ТВ"},
      {"ui/leave-question", "LEAVE THE MATCH?", "ПОКИНУТЬ МАТЧ?"},
      {"ui/options-racks", "RACKS", "ПАРТИИ"},
      {"ui/options-hints", "HINTS", "ПОДСКАЗКИ"},
      {"ui/options-first", "FIRST BREAK", "ПЕРВЫЙ УДАР"},
      {"ui/help-title", "HELP", "ПОМОЩЬ"},
      {"ui/rules-text",
       "POT YOUR GROUP: SOLIDS 1-7 OR STRIPES 9-15.\n"
       "THEN POT THE 8 BALL TO WIN THE RACK.\n"
       "POTTING THE 8 TOO EARLY LOSES THE RACK.\n"
       "AFTER A FOUL YOUR OPPONENT PLACES THE CUE BALL.",
       "ЗАБЕЙТЕ СВОЮ ГРУППУ: ЦЕЛЫЕ 1-7 ИЛИ ПОЛОСАТЫЕ 9-15.\n"
       "ЗАТЕМ ЗАБЕЙТЕ ШАР 8 И ВЫИГРАЙТЕ ПАРТИЮ.\n"
       "ШАР 8, ЗАБИТЫЙ РАНЬШЕ ВРЕМЕНИ, - ПРОИГРЫШ.\n"
       "ПОСЛЕ ФОЛА БИТОК СТАВИТ СОПЕРНИК."},
      {"ui/about-text", "DURNSEY\n8-BALL POOL FOR THE TV\nARROWS AIM AND SET THE POWER, OK STRIKES",
       "DURNSEY\nПУЛ «ВОСЬМЁРКА» ДЛЯ ТЕЛЕВИЗОРА\nСТРЕЛКИ - ПРИЦЕЛ И СИЛА, OK - УДАР"},
      {"ui/back", "<", "<"},
      {"ui/help", "?", "?"},
      {"ui/go", ">", ">"},
      {"ui/yes", "+", "+"},
      {"ui/no", "−", "−"},  // the minus sign U+2212, as wide as the plus; a hyphen is a stub
      {"ui/arrow-left", "<", "<"},
      {"ui/arrow-right", ">", ">"},
      {"ui/logo.png", "8-BALL POOL", "8-BALL POOL"},
      {"ui/winner.png", "1", "1"}};
  return kWords;
}

bool allPictures(std::vector<Picture>& pictures, std::string& error) {
  pictures.clear();
  pictures.push_back(tablePicture("table/layer0.png", 3, lowerTable));
  pictures.push_back(tablePicture("table/layer1.png", 4, upperTable));
  pictures.push_back(cuePicture());
  for (int i = 0; i < 4; ++i) pictures.push_back(dotPicture(i));
  pictures.push_back(chalkBallPicture());
  for (int number = 0; number < 16; ++number)
    for (int face = 0; face < 6; ++face) pictures.push_back(ballFace(number, face));
  return addInterface(pictures, error);
}

std::vector<uint8_t> encodePng(const Picture& picture) {
  qvtool::PngDesc desc;
  desc.width = picture.width;
  desc.height = picture.height;
  desc.colorType = picture.channels == 4 ? 6 : 2;
  desc.samples.assign(picture.pixels.begin(), picture.pixels.end());
  return qvtool::writePng(desc);
}

}  // namespace pooldata
