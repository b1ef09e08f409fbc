// Writes short sound effects as WAV files (linear PCM, 16-bit, mono) from a
// text description of layered tones and noise. The samples come from the
// description alone (a fixed generator seeds the noise), so a description
// gives the same bytes on every run.
//
// Description, one statement a line ('#' starts a comment):
//   sound FILE rate=22050 length=SECONDS
//     starts a sound; the layer lines after it, up to the next sound, are
//     added together and clipped to [-1, 1]
//   tone freq=HZ[:HZ] amp=A start=S length=L attack=S release=S wave=sine|square|triangle|saw
//     a tone (its frequency sliding from the first to the second value)
//   noise amp=A start=S length=L attack=S release=S seed=N lowpass=K
//     white noise through a one-pole low-pass filter (K in (0, 1]; 1 passes all)
// Both layers also take tremolo=HZ:DEPTH (the amplitude swells by DEPTH at
// HZ). A layer's length defaults to the rest of the sound, its envelope
// rises linearly over `attack` and falls linearly over the last `release`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

struct SoundLayer {
  bool noise = false;
  double freqFrom = 440.0, freqTo = 440.0;
  double amp = 0.5;
  double start = 0.0;
  double length = -1.0;  // -1: to the end of the sound
  double attack = 0.0, release = 0.0;
  std::string wave = "sine";
  uint32_t seed = 1;
  double lowpass = 1.0;
  double tremoloHz = 0.0, tremoloDepth = 0.0;
};

struct SoundDesc {
  std::string file;
  uint32_t rate = 22050;
  double length = 0.5;
  std::vector<SoundLayer> layers;
};

// False with a message naming the line when the text is not a description.
bool parseSounds(const std::string& text, std::vector<SoundDesc>& out, std::string& error);

// The sound's samples, mixed and clipped.
std::vector<int16_t> renderSound(const SoundDesc& sound);
// A RIFF/WAVE file of 16-bit mono samples.
std::vector<uint8_t> writeWav(const std::vector<int16_t>& samples, uint32_t rate);

}  // namespace qvtool
