// pooldata OUTDIR — writes the pool program's data files (main.yaml,
// platform.yaml, screens.yaml, textures.yaml, settings-default.yaml) with
// every key the program reads, in YAML, and its pictures as PNG
// (pooldata_Pictures.h) and sounds (pooldata_Sounds.h), each in its folder
// under OUTDIR.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pooldata_Pictures.h"
#include "pooldata_Sounds.h"

namespace {

// The adjacent literals join into one string, so each piece needs its own \n or two YAML lines
// would run together. The leading spaces carry the nesting: a key moved by two spaces lands under
// another parent.
const char kMain[] =
    "game:\n"
    "  ball_radius_scale: 1.08\n"
    "physics:\n"
    "  ball_to_pocket_restitution: 0.5\n"
    "sounds:\n"
    "  menu:\n"
    "    volume: 0.6\n"
    "ui:\n"
    "  player_idle_shows_autoplay:\n"
    "    enabled: False\n"
    "    time: 60\n"
    "  main:\n"
    "    kw_logo:\n"
    "      location:\n"
    "        x: 200\n"
    "        y: 110\n"
    "  ingame:\n"
    "    text_opacity: 0.85\n";

// The mp3 key is False here in every build, while allSounds() adds music/menu-mp3.mp3 only where
// LAME is built in; music/menu-wav.raw is made either way.
const char kPlatform[] =
    "analytics:\n"
    "  agent: durnsey-desktop\n"
    "ui:\n"
    "  mouse_idle_time_hides_cursor: 5\n"
    "sound:\n"
    "  music:\n"
    "    mp3: False\n";

// The pictures the screens name: a button's looks are its base name with
// "-normal", "-highlighted" and "-selected".
std::string textures() {
  // Builds textures.yaml entry by entry instead of from a literal. Each texture named in kScreens
  // has its entry here: a button's as three looks, a text's under its own name. A control added
  // there with a new texture needs its entry added here. In all there are 18 + 15 + 8 + 1 = 42
  // entries.
  std::string text;
  // Captures the outer string by reference, so each call appends to the result.
  // entry("ui/go-normal", false) adds the line "ui/go-normal:" and below it "  localized: False".
  auto entry = [&text](const std::string& name, bool localized) {
    text += name + ":\n  localized: " + (localized ? "True" : "False") + "\n";
  };
  // Buttons marked as not localized: six names with three looks each, 18 entries.
  for (const char* button : {"ui/back", "ui/go", "ui/yes", "ui/no", "ui/arrow-left", "ui/arrow-right"})
    for (const char* look : {"-normal", "-highlighted", "-selected"}) entry(std::string(button) + look, false);
  // The same three looks, but marked localized: five names, 15 entries.
  for (const char* button : {"ui/answer-yes", "ui/answer-not", "ui/help-rules", "ui/help-about", "ui/rules-link"})
    for (const char* look : {"-normal", "-highlighted", "-selected"}) entry(std::string(button) + look, true);
  // The loop variable hides the outer string inside this loop. entry() still appends to the outer
  // one, as its capture was bound before the loop. These names get no look suffix.
  for (const char* text : {"ui/leave-question", "ui/options-racks", "ui/options-hints", "ui/options-first",
                           "ui/rules-text", "ui/about-text", "ui/help-title", "words/player"})
    entry(text, true);
  entry("ui/numbers/3", false);
  return text;
}

const char kSettingsDefault[] =
    "settings:\n"
    "  lang: en\n";

// The five dialog screens. Groups whose children are laid out one after
// another keep the document's order (!!omap).
const char kScreens[] =
    "leave:\n"
    "  controls:\n"
    "    dialog:\n"
    "      type: group\n"
    "      position: {x: 560, y: 300}\n"
    "      children:\n"
    "        question:\n"
    "          type: text\n"
    "          texture: ui/leave-question\n"
    "          position: {x: 0, y: 0}\n"
    "        answers:\n"
    "          type: group\n"
    "          layout: relative\n"
    "          position: {x: 150, y: 250}\n"
    "          children: !!omap\n"
    "            - yes:\n"
    "                type: button\n"
    "                texture: ui/answer-yes\n"
    "                position: {x: 0, y: 0}\n"
    "                mouse_area_size_adjust: {x: 10, y: 5}\n"
    "            - not:\n"
    "                type: button\n"
    "                texture: ui/answer-not\n"
    "                position: {x: 100, y: 0}\n"
    "                mouse_area_size_adjust: {x: 10, y: 5}\n"
    "options:\n"
    "  controls:\n"
    "    rack_count:\n"
    "      type: group\n"
    "      layout: relative\n"
    "      position: {x: 560, y: 250}\n"
    "      children: !!omap\n"
    "        - label:\n"
    "            type: text\n"
    "            texture: ui/options-racks\n"
    "            position: {x: 0, y: 0}\n"
    "        - dec:\n"
    "            type: button\n"
    "            texture: ui/arrow-left\n"
    "            position: {x: 40, y: 0}\n"
    "        - value:\n"
    "            type: text\n"
    "            texture: ui/numbers/3\n"
    "            position: {x: 30, y: 0}\n"
    "        - inc:\n"
    "            type: button\n"
    "            texture: ui/arrow-right\n"
    "            position: {x: 30, y: 0}\n"
    "    hints:\n"
    "      type: group\n"
    "      layout: relative\n"
    "      position: {x: 560, y: 420}\n"
    "      children: !!omap\n"
    "        - label:\n"
    "            type: text\n"
    "            texture: ui/options-hints\n"
    "            position: {x: 0, y: 0}\n"
    "        - value:\n"
    "            type: button\n"
    "            texture: ui/yes\n"
    "            position: {x: 40, y: 0}\n"
    "    first_to_break:\n"
    "      type: group\n"
    "      layout: relative\n"
    "      position: {x: 560, y: 590}\n"
    "      children: !!omap\n"
    "        - label:\n"
    "            type: text\n"
    "            texture: ui/options-first\n"
    "            position: {x: 0, y: 0}\n"
    "        - left:\n"
    "            type: button\n"
    "            texture: ui/arrow-left\n"
    "            position: {x: 40, y: 0}\n"
    "        - value:\n"
    "            type: button\n"
    "            texture: ui/yes\n"
    "            position: {x: 20, y: 0}\n"
    "        - right:\n"
    "            type: button\n"
    "            texture: ui/arrow-right\n"
    "            position: {x: 20, y: 0}\n"
    "    back:\n"
    "      type: button\n"
    "      texture: ui/back\n"
    "      position: {x: 107, y: 833}\n"
    "    play:\n"
    "      type: button\n"
    "      texture: ui/go\n"
    "      position: {x: 1600, y: 735}\n"
    "help:\n"
    "  controls:\n"
    "    title:\n"
    "      type: text\n"
    "      texture: ui/help-title\n"
    "      position: {x: 960, y: 200}\n"
    "      align: center\n"
    "    rules:\n"
    "      type: button\n"
    "      texture: ui/help-rules\n"
    "      position: {x: 760, y: 400}\n"
    "    about:\n"
    "      type: button\n"
    "      texture: ui/help-about\n"
    "      position: {x: 760, y: 600}\n"
    "    back:\n"
    "      type: button\n"
    "      texture: ui/back\n"
    "      position: {x: 107, y: 833}\n"
    "rules:\n"
    "  controls:\n"
    "    text:\n"
    "      type: text\n"
    "      texture: ui/rules-text\n"
    "      position: {x: 200, y: 150}\n"
    "    c:\n"
    "      type: button\n"
    "      texture: ui/rules-link\n"
    "      position: {x: 1580, y: 700}\n"
    "    back:\n"
    "      type: button\n"
    "      texture: ui/back\n"
    "      position: {x: 107, y: 833}\n"
    "about:\n"
    "  controls:\n"
    "    text:\n"
    "      type: text\n"
    "      texture: ui/about-text\n"
    "      position: {x: 1440, y: 150}\n"
    "      align: right\n"
    "    back:\n"
    "      type: button\n"
    "      texture: ui/back\n"
    "      position: {x: 107, y: 833}\n";

// Writes one file under the directory, replacing an old one, and prints its own message on
// failure, so callers only need to pass the result on. The text may be binary: its length comes
// from the string, not from a terminating zero.
bool write(const std::string& directory, const std::string& name, const std::string& text) {
  std::string path = directory + "/" + name;
  std::error_code error;
  // The name may hold folders: "sounds/button_hover.raw" needs OUTDIR/sounds first. An existing
  // folder is no error. The error code overload reports failure without throwing, and the code is
  // not looked at because a missing folder makes the fopen below fail.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  // Binary mode keeps the bytes as they are; text mode on Windows would turn each 0x0A in a PNG or
  // a sound into two bytes.
  FILE* file = std::fopen(path.c_str(), "wb");
  // The null test comes first, so fwrite is not reached without a file. An empty text counts as
  // written, since 0 equals 0.
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands before ok so that the file is closed even after a short write. Its result counts
  // too, because buffered bytes may reach the disk only now and fail there.
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) std::fprintf(stderr, "pooldata: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

// Runs in stages, YAML files, then pictures, then sounds, with ok carrying the first failure
// through the later ones. Exit codes are 0 when everything was written, 1 for a failure and 2 for
// wrong usage. Files written before a failure stay in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pooldata OUTDIR\n");
    return 2;
  }
  std::string directory = argv[1];
  // The chain stops at the first file that fails, so just one message is printed and the later
  // files are not tried.
  bool ok = write(directory, "main.yaml", kMain) && write(directory, "platform.yaml", kPlatform) &&
            write(directory, "screens.yaml", kScreens) && write(directory, "textures.yaml", textures()) &&
            write(directory, "settings-default.yaml", kSettingsDefault);
  std::vector<pooldata::Picture> pictures;
  std::string error;
  // The pictures are made only once the YAML files are out. write() reports its own errors, but
  // allPictures() only fills the error string, so its message is printed here.
  if (ok && !pooldata::allPictures(pictures, error)) {
    std::fprintf(stderr, "pooldata: %s\n", error.c_str());
    ok = false;
  }
  for (const pooldata::Picture& picture : pictures) {
    // Tested before each picture, so after any earlier failure none is written, even if the vector
    // was partly filled.
    if (!ok) break;
    const std::vector<uint8_t> png = pooldata::encodePng(picture);
    // The string serves only as a byte carrier for write(); built from a pair of iterators, it
    // keeps zero bytes.
    ok = write(directory, picture.path, std::string(png.begin(), png.end()));
  }
  // The temporary vector lives until the loop ends, so the references into it stay valid. The
  // sounds are generated even when ok is already false; the test below then leaves before writing
  // one.
  for (const pooldata::SoundFile& sound : pooldata::allSounds()) {
    if (!ok) break;
    ok = write(directory, sound.path, std::string(sound.bytes.begin(), sound.bytes.end()));
  }
  return ok ? 0 : 1;
}
