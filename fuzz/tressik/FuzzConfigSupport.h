// Shared by the configuration-file fuzz targets: quiet start-up, a private
// file for the input, and the checks run on every message kind.
#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "ConfigFile.h"
#include "SimpleConfig.h"
#include "l10n.pb.h"
#include "menu.pb.h"
#include "physics.pb.h"
#include "scores.pb.h"
#include "simple_config.pb.h"

namespace tressik_fuzz {

// A folder of this process for the input file, removed when the process
// exits (a crash keeps it, with the input that crashed). Standard output
// (the loader's "opening" lines and the parsers' debug dumps) and the
// protobuf library's own parse-error log are silenced once: at fuzzing speed
// they would be most of the work.
inline const std::string& privateFolder() {
  struct Folder {
    std::string path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder = [] {
    std::freopen("/dev/null", "w", stdout);
    google::protobuf::SetLogHandler(nullptr);
    std::string pattern = "/tmp/tressik_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return Folder{pattern};
  }();
  return folder.path;
}

inline void writeInput(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!out.good()) std::abort();
}

// Reads every key of the file with every getter: all reads must stay inside
// the file's lists whatever the records say.
inline void readEveryKey(const SimpleConfig& config) {
  volatile float sink = 0.0f;
  for (const std::string& key : config.config().name()) {
    sink = sink + float(config.getInt(key)) + config.getFloat(key) + float(config.getStr(key).size());
    const std::array<float, 3> v = config.getVec3(key);
    sink = sink + v[0] + v[1] + v[2];
  }
}

// A message that parsed must serialise to bytes that parse to the same
// message again.
inline void checkRoundTrip(const google::protobuf::Message& parsed) {
  std::string bytes = configSerialize(parsed);
  std::unique_ptr<google::protobuf::Message> again(parsed.New());
  if (!again->ParseFromString(bytes) || again->SerializeAsString() != bytes) std::abort();
}

template <typename Parse>
void parseAsEveryKind(Parse&& parse) {
  simple_config::Config config;
  menu::config::Menu menu;
  scores::Player player;
  l10n::Language language;
  physics::Ball ball;
  google::protobuf::Message* kinds[] = {&config, &menu, &player, &language, &ball};
  for (google::protobuf::Message* message : kinds) {
    if (parse(*message)) checkRoundTrip(*message);
  }
}

}  // namespace tressik_fuzz
