// The tunable numbers that turn a measured swing into a kick, one set per
// kick position, read from small text files at every kick so they can be
// tuned on the device while the game runs.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "attr_Attr.h"

namespace TextConfig {

// How many numbers a parameter line carries.
enum DataType : int32_t { Vec2 = 0, Vec3 = 1, Float = 2 };

}  // namespace TextConfig

// A plain value: copies carry the numbers. The names a file may use live in
// one shared table of members (see GestureMapping.cpp), so a copy never
// points into the object it was copied from.
struct GestureMapping {
  glm::vec2 timing_range{0.0f, 0.0f};
  glm::vec2 inclination_range{0.0f, 0.0f};
  glm::vec3 gyro_min{0.0f};
  glm::vec3 gyro_max{0.0f};
  glm::vec3 gyro_scale{0.0f};
  glm::vec3 central_impulse_accel_forward{0.0f};
  glm::vec3 central_impulse_accel_up{0.0f};
  glm::vec3 central_impulse_accel_side{0.0f};
  glm::vec3 central_impulse_gyro_forward{1.0f, 0.0f, 0.0f};
  glm::vec3 central_impulse_gyro_up{1.0f, 0.0f, 0.0f};
  glm::vec3 central_impulse_gyro_side{0.0f, 0.0f, 1.0f};
  glm::vec3 central_impulse_scale{0.0f};
  glm::vec3 central_impulse_abs_min{0.0f};
  glm::vec3 central_impulse_max{3.4028235e38f};
  glm::vec3 central_impulse_min{-3.4028235e38f};
  // A file that does not name it gives no spin rather than an arbitrary one.
  float torque_impulse_scale = 0.0f;

  // The number type of a parameter name; false for a name that is none.
  static bool typeOf(const std::string& name, TextConfig::DataType& type);
};

// A fresh mapping with every parameter line of the stream applied in order
// (a later line of the same name wins). Lines that name no parameter are
// skipped; a number that is missing or unreadable is 0, and so is every one
// after it on its line.
GestureMapping loadMapping(std::istream& stream);

// The mapping of one kick position: "data/gesture_config/NN.txt" with NN the
// position's number counted from 01, else ".../default.txt", else the
// built-in values with a warning. Read anew at every getValue.
class GestureMappingLoaderAttr : public attr::Attr<GestureMapping> {
 public:
  GestureMapping getValue() override;

  // The file the position reads when it has one.
  static std::string pathOf(int32_t kickPosition);

  int32_t kickPosition = 0;
};
