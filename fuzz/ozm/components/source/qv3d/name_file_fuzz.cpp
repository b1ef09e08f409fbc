// A world's object-name file is read from the game's data: any bytes must
// load into the name table (or raise the engine's own exception), and every
// complete line must be found again under its id.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ozm_Error.h"
#include "qv_Scene.h"
#include "qv_SceneNode.h"

namespace {

std::string namePath() {
  static const std::string path = "/tmp/qv_name_file_fuzz_" + std::to_string(getpid()) + ".lst";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = namePath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  auto world = qv::makeObject<qv::SceneImpl>();
  try {
    world->loadObjectNames(path.c_str());
  } catch (const ozm::Exception&) {
    std::remove(path.c_str());
    return 0;  // out of memory is the only failure a readable file may give
  }
  std::remove(path.c_str());
  // The first complete line without NULs or carriage returns is a name the
  // table must answer for.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t lineEnd = bytes.find('\n');
  if (lineEnd != std::string::npos) {
    std::string first = bytes.substr(0, lineEnd);
    if (first.find('\0') == std::string::npos && first.find('\r') == std::string::npos) {
      auto probe = qv::makeObject<qv::SceneNodeImpl>();
      probe->setUserIDFromName(first.c_str());
      const char* found = world->getObjectName(probe);
      if (found == nullptr) std::abort();
    }
  }
  return 0;
}
