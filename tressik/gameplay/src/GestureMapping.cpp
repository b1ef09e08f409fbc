/*
 * Chooses a text file for a kick position and parses it into a GestureMapping. getValue tries the
 * position's own file, then the default file, then falls back to a default-constructed mapping.
 * The parser looks up the first word of a line in a shared table of member pointers and writes the
 * numbers after it into the mapping being built. The same table answers typeOf, so names and types
 * are defined in one place.
 */
#include "GestureMapping.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "StreamDataFile.h"
#include "tressik_Log.h"

namespace {

const char kDefaultMapping[] = "data/gesture_config/default.txt";

// Only the pointer that matches type is set; the others stay null, so type must be checked before
// one is used. The three helpers below keep type and pointer in step.
struct Member {
  TextConfig::DataType type;
  glm::vec2 GestureMapping::*vec2 = nullptr;
  glm::vec3 GestureMapping::*vec3 = nullptr;
  float GestureMapping::*number = nullptr;
};

Member pair(glm::vec2 GestureMapping::*m) { return Member{TextConfig::Vec2, m, nullptr, nullptr}; }
Member triple(glm::vec3 GestureMapping::*m) { return Member{TextConfig::Vec3, nullptr, m, nullptr}; }
Member single(float GestureMapping::*m) { return Member{TextConfig::Float, nullptr, nullptr, m}; }

const std::map<std::string, Member>& members() {
  // Built once on the first call and only read afterwards. A parameter without a row here is
  // ignored in files and unknown to typeOf.
  static const std::map<std::string, Member> table = {
      {"timing_range", pair(&GestureMapping::timing_range)},
      {"inclination_range", pair(&GestureMapping::inclination_range)},
      {"gyro_min", triple(&GestureMapping::gyro_min)},
      {"gyro_max", triple(&GestureMapping::gyro_max)},
      {"gyro_scale", triple(&GestureMapping::gyro_scale)},
      {"central_impulse_accel_forward", triple(&GestureMapping::central_impulse_accel_forward)},
      {"central_impulse_accel_up", triple(&GestureMapping::central_impulse_accel_up)},
      {"central_impulse_accel_side", triple(&GestureMapping::central_impulse_accel_side)},
      {"central_impulse_gyro_forward", triple(&GestureMapping::central_impulse_gyro_forward)},
      {"central_impulse_gyro_up", triple(&GestureMapping::central_impulse_gyro_up)},
      {"central_impulse_gyro_side", triple(&GestureMapping::central_impulse_gyro_side)},
      {"central_impulse_scale", triple(&GestureMapping::central_impulse_scale)},
      {"central_impulse_abs_min", triple(&GestureMapping::central_impulse_abs_min)},
      {"central_impulse_max", triple(&GestureMapping::central_impulse_max)},
      {"central_impulse_min", triple(&GestureMapping::central_impulse_min)},
      {"torque_impulse_scale", single(&GestureMapping::torque_impulse_scale)},
  };
  return table;
}

// Once one number fails, the stream stays failed and the rest read as 0.
float nextNumber(std::istream& line) {
  float value = 0.0f;
  // An overflowing number fails the read but can leave the largest float in value, so 0 is
  // returned explicitly.
  if (!(line >> value)) return 0.0f;
  return value;
}

bool readable(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

GestureMapping loadFile(const char* path) {
  StreamDataFile file(path);
  // Parsing finishes before file is destroyed, and the result keeps no reference to its stream.
  return loadMapping(*file.stream);
}

}  // namespace

bool GestureMapping::typeOf(const std::string& name, TextConfig::DataType& type) {
  const auto found = members().find(name);
  // On failure type is left as the caller set it.
  if (found == members().end()) return false;
  type = found->second.type;
  return true;
}

GestureMapping loadMapping(std::istream& stream) {
  GestureMapping m;
  std::string text;
  while (std::getline(stream, text, '\n')) {
    // A new stream per line keeps a failed number from affecting later lines.
    std::istringstream line(text);
    std::string name;
    if (!(line >> name)) continue;
    const auto found = members().find(name);
    if (found == members().end()) continue;
    const Member& member = found->second;
    switch (member.type) {
      case TextConfig::Vec2: {
        glm::vec2& v = m.*member.vec2;
        // Separate statements fix the reading order. A missing number overwrites the built-in
        // value with 0 instead of keeping it: "gyro_scale 2 x 5" gives (2, 0, 0). Numbers beyond
        // those the type needs are ignored.
        v.x = nextNumber(line);
        v.y = nextNumber(line);
        break;
      }
      case TextConfig::Vec3: {
        glm::vec3& v = m.*member.vec3;
        v.x = nextNumber(line);
        v.y = nextNumber(line);
        v.z = nextNumber(line);
        break;
      }
      case TextConfig::Float: m.*member.number = nextNumber(line); break;
    }
  }
  return m;
}

std::string GestureMappingLoaderAttr::pathOf(int32_t kickPosition) {
  char path[256];
  // Position 0 reads 01.txt and position 9 reads 10.txt; two digits are a minimum, so 99 gives
  // 100.txt.
  std::snprintf(path, sizeof path, "data/gesture_config/%02d.txt", int(kickPosition + 1));
  return path;
}

GestureMapping GestureMappingLoaderAttr::getValue() {
  const std::string path = pathOf(kickPosition);
  // Being able to open the file settles the choice. An empty file for the position therefore
  // yields the built-in values, not those of the default file.
  if (readable(path.c_str())) return loadFile(path.c_str());
  if (readable(kDefaultMapping)) return loadFile(kDefaultMapping);
  // The kick goes on with the built-in numbers, which make no spin and no
  // push: a missing data file must not end the game.
  tressik::log_e("gesture mapping: neither \"%s\" nor \"%s\": the built-in values apply\n", path.c_str(),
                 kDefaultMapping);
  return GestureMapping();
}
