// pooldata OUTDIR — writes the pool program's data files (main.yaml,
// platform.yaml, screens.yaml, textures.yaml, settings-default.yaml) with
// every key the program reads, in block YAML, and its pictures as PNG
// (pooldata_Pictures.h), each in its folder under OUTDIR.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pooldata_Pictures.h"

namespace {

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
    "        x: 960\n"
    "        y: 140\n"
    "  ingame:\n"
    "    text_opacity: 0.85\n";

const char kPlatform[] =
    "analytics:\n"
    "  agent: durnsey-desktop\n"
    "ui:\n"
    "  mouse_idle_time_hides_cursor: 5\n"
    "sound:\n"
    "  music:\n"
    "    mp3: False\n";

const char kTextures[] =
    "ui/back:\n"
    "  localized: False\n";

const char kSettingsDefault[] =
    "settings:\n"
    "  lang: en\n";

std::string screens() {
  std::string text;
  for (const char* screen : {"rules", "help", "about", "leave", "options"}) {
    text += std::string(screen) + ":\n";
    text +=
        "  controls:\n"
        "    back:\n"
        "      type: button\n"
        "      x: 160\n"
        "      y: 960\n"
        "      texture: ui/back\n";
  }
  return text;
}

bool write(const std::string& directory, const std::string& name, const std::string& text) {
  std::string path = directory + "/" + name;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) std::fprintf(stderr, "pooldata: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pooldata OUTDIR\n");
    return 2;
  }
  std::string directory = argv[1];
  bool ok = write(directory, "main.yaml", kMain) && write(directory, "platform.yaml", kPlatform) &&
            write(directory, "screens.yaml", screens()) && write(directory, "textures.yaml", kTextures) &&
            write(directory, "settings-default.yaml", kSettingsDefault);
  for (const pooldata::Picture& picture : pooldata::allPictures()) {
    if (!ok) break;
    const std::vector<uint8_t> png = pooldata::encodePng(picture);
    ok = write(directory, picture.path, std::string(png.begin(), png.end()));
  }
  return ok ? 0 : 1;
}
