/*
 * Turns a small line-based text description into PNG images. Parsing yields a list of textures,
 * each with a size, a colour type and an ordered list of drawing steps. Rendering replays those
 * steps in order on a canvas of doubles, so a later step paints over or replaces what earlier ones
 * left, and only the finished canvas is rounded to bytes. The same drawing routine serves parsing,
 * where each step is tried out on a tiny canvas to check its arguments, and rendering. The PNG
 * stage then reduces the RGBA bytes to the channels the colour type has.
 */
#include "qv_TextureWriter.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include "qv_ImageFixtures.h"

namespace qvtool {

namespace {

// Carries a message about bad input from the argument checks up to parseTextures, which catches
// this type alone and adds the line number. renderTexture doesn't catch it, so a step list built
// by hand with bad arguments throws to the caller.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Red, green, blue and alpha, each 0..255. Alpha starts at 255, so a colour given with three
// numbers is opaque.
struct Colour {
  double c[4] = {0, 0, 0, 255};
};

// Holds RGBA rows from the top as doubles, starting as transparent black. Fractions survive from
// step to step, so stacked blends don't gather rounding errors. Coordinates aren't checked:
// callers stay below width() and height().
class Canvas {
 public:
  Canvas(uint32_t w, uint32_t h) : m_w(w), m_h(h), m_pixels(size_t(w) * h * 4, 0.0) {}

  // Blends `colour` over pixel (x, y) with `coverage` (0..1) of its alpha.
  void blend(uint32_t x, uint32_t y, const Colour& colour, double coverage) {
    double* p = &m_pixels[(size_t(y) * m_w + x) * 4];
    // Both factors are fractions: a channel of 200 over 100 with alpha 255 and coverage 0.5 gives
    // 150. The result lies between the old and new value, so it stays within 0..255.
    const double a = colour.c[3] / 255.0 * coverage;
    for (int i = 0; i < 3; ++i) p[i] = colour.c[i] * a + p[i] * (1.0 - a);
    p[3] = 255.0 * a + p[3] * (1.0 - a);
  }
  void set(uint32_t x, uint32_t y, const Colour& colour) {
    double* p = &m_pixels[(size_t(y) * m_w + x) * 4];
    for (int i = 0; i < 4; ++i) p[i] = colour.c[i];
  }
  double* at(uint32_t x, uint32_t y) { return &m_pixels[(size_t(y) * m_w + x) * 4]; }
  uint32_t width() const { return m_w; }
  uint32_t height() const { return m_h; }

 private:
  uint32_t m_w, m_h;
  std::vector<double> m_pixels;
};

// Looks up and checks one step's arguments. It keeps a reference to the step for its error
// messages, so the step must outlive it.
class Step {
 public:
  explicit Step(const TextureStep& step) : m_step(step) {
    // A key given twice keeps its last value.
    for (const auto& [key, value] : step.args) m_args[key] = value;
  }
  bool has(const std::string& key) const { return m_args.count(key) != 0; }
  // Splits a comma-separated value into numbers. A count of 0 accepts any amount, which colour()
  // uses to take three or four.
  std::vector<double> numbers(const std::string& key, size_t count) const {
    auto it = m_args.find(key);
    if (it == m_args.end()) throw Bad(m_step.kind + " needs " + key + "=");
    std::vector<double> out;
    std::stringstream in(it->second);
    std::string part;
    while (std::getline(in, part, ',')) {
      char* end = nullptr;
      out.push_back(std::strtod(part.c_str(), &end));
      // strtod stops at the first character it can't use, so "12px" leaves end on the "p" and is
      // refused. An empty part leaves end on the terminator and would pass as 0, hence the
      // separate test.
      if (part.empty() || *end != 0) throw Bad("bad number in " + key + "=");
    }
    if (count != 0 && out.size() != count) throw Bad(key + "= needs " + std::to_string(count) + " numbers");
    return out;
  }
  // The fallback covers only a missing key; a present but malformed value still throws.
  double number(const std::string& key, double fallback) const { return has(key) ? numbers(key, 1)[0] : fallback; }
  Colour colour(const std::string& key) const {
    std::vector<double> v = numbers(key, 0);
    if (v.size() != 3 && v.size() != 4) throw Bad(key + "= is R,G,B or R,G,B,A");
    Colour c;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] < 0 || v[i] > 255) throw Bad(key + "= values lie in 0..255");
      c.c[i] = v[i];
    }
    return c;
  }
  std::string text(const std::string& key, const std::string& fallback) const {
    auto it = m_args.find(key);
    return it == m_args.end() ? fallback : it->second;
  }
  // Refuses keys the step doesn't know, so a misspelt optional argument is reported instead of
  // silently falling back to its default.
  void onlyKeys(std::initializer_list<const char*> keys) const {
    for (const auto& [key, value] : m_args) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) throw Bad(m_step.kind + " takes no " + key + "=");
    }
  }

 private:
  const TextureStep& m_step;
  std::map<std::string, std::string> m_args;
};

double clampUnit(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Each branch checks all its arguments before touching a pixel, and none of the checks depends on
// the canvas size. parseTextures relies on this to validate a step on a single pixel.
void draw(Canvas& canvas, const TextureStep& raw) {
  const Step s(raw);
  const uint32_t w = canvas.width(), h = canvas.height();
  const std::string& kind = raw.kind;
  if (kind == "fill") {
    s.onlyKeys({"color"});
    const Colour c = s.colour("color");
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) canvas.blend(x, y, c, 1.0);
  } else if (kind == "stripes") {
    s.onlyKeys({"color", "period", "width", "along", "offset"});
    const Colour c = s.colour("color");
    // The conversion to long drops fractions before the test below, so a period of 0.5 becomes 0
    // and is refused rather than dividing by zero.
    const long period = long(s.number("period", 0)), width = long(s.number("width", 0)),
               offset = long(s.number("offset", 0));
    const std::string along = s.text("along", "x");
    if (period <= 0 || width <= 0 || (along != "x" && along != "y"))
      throw Bad("stripes need period=, width= and along=x|y");
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const long coordinate = (along == "x" ? long(x) : long(y)) + offset;
        // The remainder of a negative number is negative in C++, so the period is added and the
        // remainder taken again. With period 8, coordinate -3 gives -3, then 5, which keeps the
        // stripes even across zero.
        if (((coordinate % period) + period) % period < width) canvas.blend(x, y, c, 1.0);
      }
  } else if (kind == "checker") {
    s.onlyKeys({"color", "cell"});
    const Colour c = s.colour("color");
    const uint32_t cell = uint32_t(s.number("cell", 0));
    if (cell == 0) throw Bad("checker needs cell=");
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (((x / cell) + (y / cell)) % 2 == 1) canvas.blend(x, y, c, 1.0);
  } else if (kind == "grid") {
    s.onlyKeys({"color", "cell", "line", "offset"});
    const Colour c = s.colour("color");
    const long cell = long(s.number("cell", 0)), line = long(s.number("line", 1)), offset = long(s.number("offset", 0));
    if (cell <= 0 || line <= 0) throw Bad("grid needs cell= and line=");
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if ((long(x) + offset) % cell < line || (long(y) + offset) % cell < line) canvas.blend(x, y, c, 1.0);
  } else if (kind == "rect") {
    s.onlyKeys({"color", "at", "size"});
    const Colour c = s.colour("color");
    const std::vector<double> at = s.numbers("at", 2), size = s.numbers("size", 2);
    // The far edges are excluded: at 2 with size 3 covers pixels 2, 3 and 4. Parts outside the
    // canvas are simply never visited.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (x >= at[0] && x < at[0] + size[0] && y >= at[1] && y < at[1] + size[1]) canvas.blend(x, y, c, 1.0);
  } else if (kind == "circle") {
    s.onlyKeys({"color", "at", "radius", "soft"});
    const Colour c = s.colour("color");
    const std::vector<double> at = s.numbers("at", 2);
    const double radius = s.number("radius", 0), soft = s.number("soft", 0);
    if (radius <= 0 || soft < 0) throw Bad("circle needs radius=");
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Distance is measured from the pixel's centre, hence the 0.5.
        const double d = std::hypot(x + 0.5 - at[0], y + 0.5 - at[1]);
        // The soft edge lies inside the radius. With radius 10 and soft 4, coverage is full up to
        // distance 6, 0.5 at distance 8 and 0 from 10 on.
        const double cover = soft > 0 ? clampUnit((radius - d) / soft) : (d <= radius ? 1.0 : 0.0);
        if (cover > 0) canvas.blend(x, y, c, cover);
      }
  } else if (kind == "triangle") {
    s.onlyKeys({"color", "points"});
    const Colour c = s.colour("color");
    const std::vector<double> p = s.numbers("points", 6);
    // A cross product whose sign tells on which side of the edge from point i to point j the
    // position lies.
    auto side = [&p](double x, double y, int i, int j) {
      return (p[2 * j] - p[2 * i]) * (y - p[2 * i + 1]) - (p[2 * j + 1] - p[2 * i + 1]) * (x - p[2 * i]);
    };
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double a = side(px, py, 0, 1), b = side(px, py, 1, 2), d = side(px, py, 2, 0);
        // Accepting all signs positive or all negative lets the points be listed in either turning
        // direction. Zero counts as inside, so pixel centres exactly on an edge are painted.
        if ((a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0)) canvas.blend(x, y, c, 1.0);
      }
  } else if (kind == "noise") {
    s.onlyKeys({"amount", "seed", "mono"});
    const double amount = s.number("amount", 0);
    // The generator starts from the seed alone and its unsigned arithmetic wraps, so the same
    // seed, size and mono setting repeat the same noise.
    uint32_t state = uint32_t(s.number("seed", 1)) * 2654435761u + 12345u;
    const bool mono = s.text("mono", "0") == "1";
    auto next = [&state]() {
      state = state * 1664525u + 1013904223u;
      // The top 24 bits become a fraction from 0 up to but excluding 1, then stretch to -1 up to
      // but excluding 1. A shifted value of half the range gives 0.
      return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        double* px = canvas.at(x, y);
        // Mono draws one number per pixel and adds it to all three channels, changing brightness
        // only; otherwise each channel draws its own. The loop order is therefore part of the
        // pattern. Alpha is left alone.
        const double shared = mono ? next() * amount : 0.0;
        for (int i = 0; i < 3; ++i) {
          const double v = px[i] + (mono ? shared : next() * amount);
          px[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
        }
      }
  } else if (kind == "radial") {
    s.onlyKeys({"inner", "outer", "at", "radius"});
    const Colour inner = s.colour("inner"), outer = s.colour("outer");
    const std::vector<double> at = s.numbers("at", 2);
    const double radius = s.number("radius", 0);
    if (radius <= 0) throw Bad("radial needs radius=");
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Runs from 0 at the centre to 1 at the radius and stays 1 beyond it, so the corners take
        // the outer colour.
        const double t = clampUnit(std::hypot(x + 0.5 - at[0], y + 0.5 - at[1]) / radius);
        Colour c;
        for (int i = 0; i < 4; ++i) c.c[i] = inner.c[i] + (outer.c[i] - inner.c[i]) * t;
        // Replaces the pixel, alpha included, so whatever earlier steps drew is lost. The gradient
        // does the same.
        canvas.set(x, y, c);
      }
  } else if (kind == "gradient") {
    s.onlyKeys({"from", "to", "along"});
    const Colour from = s.colour("from"), to = s.colour("to");
    const std::string along = s.text("along", "x");
    if (along != "x" && along != "y") throw Bad("gradient needs along=x|y");
    const uint32_t span = along == "x" ? w : h;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Dividing by span - 1 makes the last pixel exactly the "to" colour: with a span of 5,
        // pixel 2 gets 0.5. A span of 1 would divide zero by zero and takes "from" instead.
        const double t = span > 1 ? double(along == "x" ? x : y) / double(span - 1) : 0.0;
        Colour c;
        for (int i = 0; i < 4; ++i) c.c[i] = from.c[i] + (to.c[i] - from.c[i]) * t;
        canvas.set(x, y, c);
      }
  } else {
    throw Bad("unknown step '" + kind + "'");
  }
}

}  // namespace

// Appends to out and returns true, or sets error and returns false at the first bad line. After a
// failure out still holds what was read before it, and possibly the failing step, so callers
// shouldn't use it then.
bool parseTextures(const std::string& text, std::vector<TextureDesc>& out, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  try {
    while (std::getline(lines, line)) {
      // Counted before blank and comment lines are skipped, so the number in an error matches the
      // text.
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string::size_type hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::string keyword, word, file;
      if (!(words >> keyword)) continue;
      TextureStep step;
      step.kind = keyword;
      while (words >> word) {
        const std::string::size_type eq = word.find('=');
        if (eq == std::string::npos) {
          // Only a texture line may hold a word without "=", and only one: its file name.
          if (keyword != "texture" || !file.empty()) throw Bad("stray word '" + word + "'");
          file = word;
        } else {
          step.args.emplace_back(word.substr(0, eq), word.substr(eq + 1));
        }
      }
      if (keyword == "texture") {
        TextureDesc t;
        t.file = file;
        if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos)
          throw Bad("a texture needs a file name inside the output folder");
        const Step s(step);
        s.onlyKeys({"size", "format"});
        const std::vector<double> size = s.numbers("size", 2);
        // Tested before the conversion to unsigned, which is undefined for doubles out of range.
        if (size[0] < 1 || size[1] < 1 || size[0] > 4096 || size[1] > 4096) throw Bad("size= lies in 1..4096");
        t.width = uint32_t(size[0]);
        t.height = uint32_t(size[1]);
        const std::string format = s.text("format", "rgba");
        // The values are PNG colour types; -1 marks an unknown name for the check that follows.
        t.colorType = format == "rgba"        ? 6
                      : format == "rgb"       ? 2
                      : format == "grey"      ? 0
                      : format == "greyalpha" ? 4
                                              : -1;
        if (t.colorType < 0) throw Bad("format= is rgba, rgb, grey or greyalpha");
        out.push_back(t);
      } else {
        if (out.empty()) throw Bad("a step before any texture");
        // A step belongs to the texture line most recently read.
        out.back().steps.push_back(step);
        // Checked now, on a one-pixel canvas, so that errors name their line.
        Canvas probe(1, 1);
        draw(probe, out.back().steps.back());
      }
    }
  } catch (const Bad& bad) {
    error = "line " + std::to_string(number) + ": " + bad.what();
    return false;
  }
  return true;
}

std::vector<uint8_t> renderTexture(const TextureDesc& texture) {
  Canvas canvas(texture.width, texture.height);
  for (const TextureStep& step : texture.steps) draw(canvas, step);
  std::vector<uint8_t> rgba(size_t(texture.width) * texture.height * 4);
  for (uint32_t y = 0; y < texture.height; ++y)
    for (uint32_t x = 0; x < texture.width; ++x)
      for (int i = 0; i < 4; ++i)
        rgba[(size_t(y) * texture.width + x) * 4 + size_t(i)] = uint8_t(std::lround(canvas.at(x, y)[i]));
  return rgba;
}

std::vector<uint8_t> writeTexturePng(const TextureDesc& texture) {
  const std::vector<uint8_t> rgba = renderTexture(texture);
  PngDesc png;
  png.width = texture.width;
  png.height = texture.height;
  png.colorType = texture.colorType;
  const bool grey = texture.colorType == 0 || texture.colorType == 4;
  const bool alpha = texture.colorType == 4 || texture.colorType == 6;
  // Adds one to four samples per pixel, in PNG channel order. Without an alpha channel the alpha
  // is dropped and the colour is written as it stands, not blended onto a background.
  for (size_t p = 0; p < rgba.size(); p += 4) {
    if (grey) {
      // Luma of the red, green and blue.
      png.samples.push_back(uint16_t(std::lround(0.299 * rgba[p] + 0.587 * rgba[p + 1] + 0.114 * rgba[p + 2])));
    } else {
      png.samples.insert(png.samples.end(), {rgba[p], rgba[p + 1], rgba[p + 2]});
    }
    if (alpha) png.samples.push_back(rgba[p + 3]);
  }
  return writePng(png);
}

}  // namespace qvtool
