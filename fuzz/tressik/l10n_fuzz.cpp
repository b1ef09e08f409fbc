// Language files (l10n.Language in wire form): a switch takes every entry
// of a file that parses, byte for byte, keeps what the file lacks, and a
// key that no file brings shows itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "L10n.h"
#include "attr_Text.h"
#include "l10n.pb.h"

namespace {

// The process works in a private folder holding config/l10n.
void enterFolder() {
  static bool done = [] {
    std::string folder = "/tmp/tressik_l10n_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    std::filesystem::create_directories(folder + "/config/l10n");
    std::filesystem::current_path(folder);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterFolder();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream file("config/l10n/ru_ru.binary", std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  _l10n.init();
  attr::Attr<std::string>& untouched = _l10n("Fuzz.untouched.key");
  _l10n.setRussian();
  if (_l10n.isEnglish()) std::abort();
  l10n::Language language;
  if (language.ParseFromString(bytes)) {
    // The last entry of a key wins.
    for (int i = language.str_size() - 1; i >= 0; --i) {
      const l10n::NameFormat& entry = language.str(i);
      bool later = false;
      // Keys are C strings: a name is taken up to its first zero byte.
      for (int k = i + 1; k < language.str_size(); ++k)
        later |= std::strcmp(language.str(k).name().c_str(), entry.name().c_str()) == 0;
      if (!later && _l10n(entry.name().c_str()).getValue() != entry.format()) std::abort();
    }
    bool brought = false;
    for (const l10n::NameFormat& entry : language.str())
      brought |= std::strcmp(entry.name().c_str(), "Fuzz.untouched.key") == 0;
    if (!brought && untouched.getValue() != encode_utf16("Fuzz.untouched.key")) std::abort();
  }
  _l10n.done();
  return 0;
}
