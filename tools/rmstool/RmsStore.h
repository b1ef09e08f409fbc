#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Record-store file images of the archery program, built and read outside
// the framework: "STOR", last id, stored word, version, 64-bit time, the
// record count, each record as id, length and bytes, then "SEND", all
// big-endian. Every field can be set to a value the program would never
// write, for negative tests.
namespace rms {

constexpr uint32_t StartWord = 0x53544F52;
constexpr uint32_t EndWord = 0x53454E44;

struct Record {
  int32_t id = 0;
  std::vector<uint8_t> data;
  // Written instead of the data's size when set (the data stays as given).
  std::optional<uint32_t> lengthField;
};

struct StoreImage {
  uint32_t startWord = StartWord;
  int32_t lastId = 0;
  int32_t storedWord = 1;
  int32_t version = 1;
  int64_t time = 0;
  std::vector<Record> records;
  // Written instead of the number of records when set.
  std::optional<uint32_t> countField;
  uint32_t endWord = EndWord;
};

std::vector<uint8_t> encode(const StoreImage& image);
// Reads an image as written; false with a reason for a short or malformed
// file (counts and lengths are taken as they are, up to the bytes at hand).
bool decode(const std::vector<uint8_t>& bytes, StoreImage* image, std::string* error);

// The game's settings record (save slot 1): version 53 has all fields,
// version 45 ends after the stereo depth.
struct Settings {
  int32_t version = 53;
  bool effects = true;
  bool music = true;
  bool vibration = true;
  bool marker = false;
  bool stereo = false;
  int32_t depth = 140;
  bool swap = false;
  bool sound3d = true;
};
std::vector<uint8_t> encodeSettings(const Settings& settings);
bool decodeSettings(const std::vector<uint8_t>& bytes, Settings* settings, std::string* error);

// The saved game (save slot 3): version, level, mode, the player name in
// the framework's UTF form (count, bytes, a terminating 0 counted), four
// progress ints, the menus' own bytes and the unique id counter last.
struct SavedGame {
  int32_t version = 69;
  int32_t level = 0;
  int32_t mode = 0;
  std::string name = "PLAYER";
  int32_t progress[4] = {0, 0, 0, 0};
  std::vector<uint8_t> menus;
  int32_t uniqueId = -1;
};
std::vector<uint8_t> encodeSavedGame(const SavedGame& game);
bool decodeSavedGame(const std::vector<uint8_t>& bytes, SavedGame* game, std::string* error);

// Text description, one item a line, '#' starts a comment:
//   store [last=N] [word=N] [version=N] [time=N] [count=N] [start=N] [end=N]
//   record ID [hex=BYTES | text=TEXT | zeros=N | empty] [length=N]
//   settings ID [version=53|45] [effects=0|1] [music=] [vibration=] [marker=]
//            [stereo=] [depth=N] [swap=] [sound3d=]
//   saved ID [version=N] [level=N] [mode=N] [name=TEXT] [progress=a,b,c,d]
//            [menus=HEX] [uid=N]
// Without last=, the last id is the highest record id. Numbers may be
// decimal or 0x hex, and negative.
bool parseText(const std::string& text, StoreImage* image, std::string* error);

// A readable listing of an image; records 1 to 3 are also decoded as the
// save slots (settings, statistics version, saved game).
std::string describe(const StoreImage& image);

}  // namespace rms
