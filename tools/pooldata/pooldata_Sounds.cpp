/*
 * Builds the sounds in memory from short tables of tones and noise bursts and hands them back as
 * named byte blocks; writing them to disk is left to the caller. Tables of voices go through
 * render(), which makes 16-bit stereo samples, and littleEndian() turns those into bytes.
 * allSounds() drives this and gathers the path list in the loop that adds the effects, so each
 * listed path has its file. The noise state starts from the same seed in each render() call, so a
 * sound does not depend on those made before it.
 */
#include "pooldata_Sounds.h"

#include <cmath>
#include <cstring>

#if POOLDATA_WITH_LAME
#include <lame/lame.h>
#endif

namespace pooldata {

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Voice {
  double hertz;  // 0: noise
  double seconds;
  // A fraction of full scale: 0.5 peaks near 16384. Above 1.0 the sample would no longer fit 16
  // bits.
  double amplitude;
  double decay;  // per second
};

// Interleaved stereo samples of the voices, one after another.
std::vector<int16_t> render(const std::vector<Voice>& voices) {
  std::vector<int16_t> samples;
  uint32_t noise = 12345;
  for (const Voice& v : voices) {
    // A partial frame is dropped; 0.25 s gives 11025 frames.
    const int frames = static_cast<int>(v.seconds * kRate);
    for (int i = 0; i < frames; ++i) {
      // Time restarts with each voice, so its envelope starts at full strength.
      const double t = static_cast<double>(i) / kRate;
      double x;
      if (v.hertz > 0) {
        x = std::sin(2 * kPi * v.hertz * t);
      } else {
        noise = noise * 1103515245u + 12345u;
        // Takes 15 of the state's upper bits, as the low bits of such a generator repeat quickly.
        // 0 maps to -1.0 and 32767 to 32767 / 16383.5 - 1 = 1.0.
        x = static_cast<double>((noise >> 16) & 0x7FFF) / 16383.5 - 1.0;
      }
      const double value = x * v.amplitude * std::exp(-v.decay * t) * 32767.0;
      const int16_t sample = static_cast<int16_t>(std::lround(value));
      // The same value goes left and right; the two together are one frame.
      samples.push_back(sample);
      samples.push_back(sample);
    }
  }
  return samples;
}

std::vector<uint8_t> littleEndian(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Unsigned, so the shift below brings in no sign bits: -2 is 0xFFFE and becomes FE FF.
    const uint16_t u = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return bytes;
}

#if POOLDATA_WITH_LAME
std::vector<uint8_t> encodeMp3(std::vector<int16_t> samples) {
  lame_global_flags* lame = lame_init();
  lame_set_num_channels(lame, 2);
  lame_set_in_samplerate(lame, kRate);
  lame_set_brate(lame, 128);
  lame_set_quality(lame, 5);
  lame_set_bWriteVbrTag(lame, 0);
  lame_init_params(lame);
  const int frames = static_cast<int>(samples.size() / 2);
  // LAME's worst case is 1.25 bytes a frame plus 7200, and the flush may need 7200 more. 88200
  // frames get 124650 bytes.
  std::vector<unsigned char> out(static_cast<size_t>(frames) * 5 / 4 + 7200 + 7200);
  int size = lame_encode_buffer_interleaved(lame, samples.data(), frames, out.data(), static_cast<int>(out.size()));
  // A negative size is an error code, so the flush runs only after a good encode and appends
  // behind its bytes.
  if (size >= 0) size += lame_encode_flush(lame, out.data() + size, static_cast<int>(out.size()) - size);
  lame_close(lame);
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return out;
}
#endif

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The effects: a click, a thud, a knock by strength, chimes.
struct Effect {
  const char* name;
  std::vector<Voice> voices;
};

const std::vector<Effect>& effects() {
  static const std::vector<Effect> list = {
      {"button_hover", {{1760, 0.05, 0.3, 40}}},
      {"button_press", {{880, 0.08, 0.5, 30}}},
      {"cue_to_ball_easy", {{0, 0.04, 0.3, 80}, {1200, 0.06, 0.2, 60}}},
      {"cue_to_ball_normal", {{0, 0.05, 0.5, 60}, {1200, 0.08, 0.4, 50}}},
      {"cue_to_ball_hard", {{0, 0.06, 0.8, 40}, {1200, 0.10, 0.6, 40}}},
      {"ball_to_ball_easy", {{2400, 0.06, 0.25, 60}}},
      {"ball_to_ball_normal", {{2400, 0.08, 0.5, 50}}},
      {"ball_to_ball_hard", {{2400, 0.10, 0.8, 40}}},
      {"ball_to_cushion_easy", {{0, 0.08, 0.2, 40}}},
      {"ball_to_cushion_normal", {{0, 0.10, 0.4, 35}}},
      {"ball_to_cushion_hard", {{0, 0.12, 0.7, 30}}},
      {"ball_pocketing", {{0, 0.15, 0.4, 15}, {220, 0.15, 0.4, 10}}},
      {"game_start", {{523, 0.12, 0.4, 5}, {659, 0.12, 0.4, 5}, {784, 0.2, 0.4, 5}}},
      {"player_win", {{523, 0.12, 0.4, 5}, {659, 0.12, 0.4, 5}, {784, 0.12, 0.4, 5}, {1047, 0.3, 0.4, 4}}},
      {"player_loose", {{392, 0.15, 0.4, 5}, {330, 0.15, 0.4, 5}, {262, 0.3, 0.4, 4}}},
  };
  return list;
}

// The menu music: two seconds of a slow arpeggio.
std::vector<int16_t> music() {
  std::vector<Voice> voices;
  const double notes[] = {262, 330, 392, 523, 392, 330, 262, 196};
  // Eight notes of 0.25 s make 88200 frames, 352800 bytes raw.
  for (double hertz : notes) voices.push_back({hertz, 0.25, 0.3, 2});
  return render(voices);
}

const char kSoundsDesc[] =
    "# Cue settings: a cue's volume (1.0 when not given).\n"
    "ball_to_cushion_easy:\n"
    "  volume: 0.5\n"
    "ball_to_cushion_normal:\n"
    "  volume: 0.75\n"
    "ball_to_cushion_hard:\n"
    "  volume: 1.0\n";

}  // namespace

std::vector<SoundFile> allSounds() {
  std::vector<SoundFile> files;
  std::string list;
  for (const Effect& effect : effects()) {
    const std::string path = std::string("sounds/") + effect.name + ".raw";
    files.push_back({path, littleEndian(render(effect.voices))});
    // Only the effects are listed; the music is added after the list is closed.
    list += path + "\n";
  }
  files.push_back({"sounds_list", text(list)});
  files.push_back({"sounds.desc", text(kSoundsDesc)});
  const std::vector<int16_t> menu = music();
  files.push_back({"music/menu-wav.raw", littleEndian(menu)});
#if POOLDATA_WITH_LAME
  files.push_back({"music/menu-mp3.mp3", encodeMp3(menu)});
#endif
  return files;
}

}  // namespace pooldata
