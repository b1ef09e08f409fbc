/*
 * Synthesises sounds from a line-based text and packs samples as a WAV file. parseSounds splits
 * each line into a keyword and key=value settings; a sound line opens a new entry, and the tone
 * and noise lines after it, checked by readLayer, become its layers. renderSound adds the layers
 * up as doubles and converts the sum to 16 bits. writeWav puts a header before the samples and
 * needs the rate they were rendered at, since the samples don't carry it.
 */
#include "qv_SoundWriter.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace qvtool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Accepts the text only if strtod consumes all of it, so "440Hz" and an empty value are refused.
bool number(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == 0;
}

// A value of the form A or A:B.
bool pair(const std::string& text, double& a, double& b) {
  const std::string::size_type colon = text.find(':');
  if (colon == std::string::npos) {
    if (!number(text, a)) return false;
    b = a;
    return true;
  }
  return number(text.substr(0, colon), a) && number(text.substr(colon + 1), b);
}

// Stops at the first bad setting in key order, with why set. Fields may have changed by then, so
// the caller drops the layer on false. Settings of the other kind, such as freq for noise or seed
// for a tone, count as unknown.
bool readLayer(const std::map<std::string, std::string>& args, bool noise, SoundLayer& layer, std::string& why) {
  layer.noise = noise;
  for (const auto& [key, value] : args) {
    bool ok = true;
    if (key == "freq" && !noise) {
      ok = pair(value, layer.freqFrom, layer.freqTo) && layer.freqFrom > 0 && layer.freqTo > 0;
    } else if (key == "amp") {
      ok = number(value, layer.amp);
    } else if (key == "start") {
      ok = number(value, layer.start) && layer.start >= 0;
    } else if (key == "length") {
      ok = number(value, layer.length) && layer.length > 0;
    } else if (key == "attack") {
      ok = number(value, layer.attack) && layer.attack >= 0;
    } else if (key == "release") {
      ok = number(value, layer.release) && layer.release >= 0;
    } else if (key == "wave" && !noise) {
      layer.wave = value;
      // waveAt plays a name it does not know as a sine, so a misspelt wave has to be refused here.
      ok = value == "sine" || value == "square" || value == "triangle" || value == "saw";
    } else if (key == "seed" && noise) {
      double seed = 0.0;
      ok = number(value, seed) && seed >= 0 && seed < 4294967296.0;
      layer.seed = uint32_t(seed);
    } else if (key == "lowpass" && noise) {
      ok = number(value, layer.lowpass) && layer.lowpass > 0 && layer.lowpass <= 1;
    } else if (key == "tremolo") {
      ok = pair(value, layer.tremoloHz, layer.tremoloDepth) && layer.tremoloHz >= 0;
    } else {
      why = "unknown setting '" + key + "'";
      return false;
    }
    if (!ok) {
      why = "bad value of " + key;
      return false;
    }
  }
  return true;
}

// phase counts cycles and only its fraction matters: 2.25 becomes 0.25, which gives 1 for sine and
// square, 0 for triangle and -0.5 for saw.
double waveAt(const std::string& wave, double phase) {
  const double cycle = phase - std::floor(phase);
  if (wave == "square") return cycle < 0.5 ? 1.0 : -1.0;
  if (wave == "triangle") return cycle < 0.5 ? 4.0 * cycle - 1.0 : 3.0 - 4.0 * cycle;
  if (wave == "saw") return 2.0 * cycle - 1.0;
  return std::sin(2.0 * kPi * cycle);
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v);
  put16(out, v >> 16);
}

}  // namespace

// Appends to out; on failure, what was read before the bad line stays there. error gives the
// line's number, counted from 1 with blank and comment lines included.
bool parseSounds(const std::string& text, std::vector<SoundDesc>& out, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string::size_type hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword, word, file;
    if (!(words >> keyword)) continue;
    std::map<std::string, std::string> args;
    std::string why;
    bool ok = true;
    while (words >> word) {
      const std::string::size_type eq = word.find('=');
      if (eq == std::string::npos) {
        if (keyword != "sound" || !file.empty()) {
          ok = false;
          why = "stray word '" + word + "'";
        }
        file = word;
      } else {
        // Splits at the first '='; a repeated key keeps its last value.
        args[word.substr(0, eq)] = word.substr(eq + 1);
      }
    }
    if (ok && keyword == "sound") {
      SoundDesc sound;
      sound.file = file;
      double rate = 22050.0;
      ok = !file.empty() && file.find('/') == std::string::npos;
      if (!ok) why = "a sound needs a file name (no folder)";
      for (const auto& [key, value] : args) {
        if (!ok) break;
        if (key == "rate") {
          ok = number(value, rate) && rate >= 8000 && rate <= 48000;
        } else if (key == "length") {
          ok = number(value, sound.length) && sound.length > 0 && sound.length <= 60;
        } else {
          ok = false;
        }
        if (!ok) why = "bad setting " + key;
      }
      sound.rate = uint32_t(rate);
      if (ok) out.push_back(sound);
    } else if (ok && (keyword == "tone" || keyword == "noise")) {
      SoundLayer layer;
      if (out.empty()) {
        ok = false;
        why = "a layer before any sound";
      } else {
        ok = readLayer(args, keyword == "noise", layer, why);
      }
      if (ok) out.back().layers.push_back(layer);
    } else if (ok) {
      ok = false;
      why = "unknown statement '" + keyword + "'";
    }
    if (!ok) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
  }
  return true;
}

std::vector<int16_t> renderSound(const SoundDesc& sound) {
  const size_t count = size_t(std::llround(sound.length * sound.rate));
  std::vector<double> mix(count, 0.0);
  const double dt = 1.0 / double(sound.rate);
  for (const SoundLayer& layer : sound.layers) {
    const size_t first = size_t(std::llround(layer.start * sound.rate));
    const double length = layer.length > 0 ? layer.length : sound.length - layer.start;
    // A layer that starts past the sound's end can get a negative length here, which wraps to a
    // huge n; first + i < count then ends the loop at once.
    const size_t n = size_t(std::llround(length * sound.rate));
    double phase = 0.0, filtered = 0.0;
    uint32_t state = layer.seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n && first + i < count; ++i) {
      const double t = double(i) * dt;
      double envelope = layer.amp;
      if (layer.attack > 0 && t < layer.attack) envelope *= t / layer.attack;
      // Multiplies with the attack where the two overlap. With length 1 and release 0.2, t = 0.9
      // gives a factor of 0.5.
      if (layer.release > 0 && t > length - layer.release) envelope *= std::fmax(0.0, (length - t) / layer.release);
      if (layer.tremoloHz > 0)
        envelope *= 1.0 - layer.tremoloDepth * 0.5 * (1.0 - std::cos(2.0 * kPi * layer.tremoloHz * t));
      double value;
      if (layer.noise) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same noise on every run.
        // The upper 24 bits are scaled to the range from -1 to just below 1.
        state = state * 1664525u + 1013904223u;
        const double white = double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
        // One-pole low-pass: the output moves by the fraction lowpass towards the new noise value,
        // so 1 leaves the noise unfiltered.
        filtered += layer.lowpass * (white - filtered);
        value = filtered;
      } else {
        const double f = layer.freqFrom + (layer.freqTo - layer.freqFrom) * (length > 0 ? t / length : 0.0);
        value = waveAt(layer.wave, phase);
        // Summing the phase step by step lets the pitch glide without jumps in the wave; a sweep
        // of 440:880 passes 660 Hz halfway.
        phase += f * dt;
      }
      mix[first + i] += envelope * value;
    }
  }
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    // Layers may add up past full scale, so the limit applies to the finished sum; beyond it the
    // value would not fit int16_t. -1 becomes -32767.
    const double v = mix[i] > 1.0 ? 1.0 : (mix[i] < -1.0 ? -1.0 : mix[i]);
    samples[i] = int16_t(std::lround(v * 32767.0));
  }
  return samples;
}

std::vector<uint8_t> writeWav(const std::vector<int16_t>& samples, uint32_t rate) {
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::vector<uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Besides the samples, 36 bytes follow this field: 4 for WAVE, 24 for the fmt chunk and 8 for
  // the head of the data chunk.
  put32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 1);  // linear PCM
  put16(out, 1);  // mono
  put32(out, rate);
  put32(out, rate * 2);
  put16(out, 2);
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, dataBytes);
  for (int16_t s : samples) put16(out, uint16_t(s));
  return out;
}

}  // namespace qvtool
