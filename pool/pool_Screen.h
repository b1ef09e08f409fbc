// The pool program's dialog screens as trees of controls built from the
// screen configuration (screens.yaml, with the picture list textures.yaml):
// groups that place their children at fixed offsets or one after another,
// pictures, and buttons with three looks (normal, highlighted, selected)
// that the pointer and the keys switch between. Drawing walks the tree and
// hands each picture with its canvas position to a ScreenCanvas, so the
// layout and the pointer's hit test are the same with GL or without.
//
// Threads: built while the program loads, then drawn and changed on the
// frame loop thread and by key handling, serialised by the frame's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "pool_Yaml.h"

namespace pool {

// One picture of the interface as the drawing side holds it.
class UiPicture {
 public:
  virtual ~UiPicture() = default;
  // Width and height in canvas pixels.
  virtual glm::vec2 size() const = 0;
};
using UiPictureRef = std::shared_ptr<const UiPicture>;

// A picture that may exist once per language: slot 0 is the Russian one (or
// the only one), slot 1 the English one.
struct TextureResource {
  std::array<UiPictureRef, 2> slots;
  bool localized = false;

  // The picture drawn in the language of index `language` (0 Russian,
  // 1 English); null when the resource is empty.
  const UiPicture* current(int32_t language) const {
    const UiPictureRef& chosen = localized && language == 1 ? slots[1] : slots[0];
    return chosen.get();
  }
};

struct Screen {
  enum Type : int32_t { None = 0, Text = 1, Group = 3, Button = 4 };
  enum Layout : int32_t { Fixed = 0, Relative = 1 };
  enum Visual : int32_t { Normal = 0, Highlighted = 1, Selected = 2 };

  struct ControlData {
    virtual ~ControlData() = default;
  };
  struct ControlState {
    virtual ~ControlState() = default;
  };
  struct GroupControlData;
  struct SimpleControlData;
  struct ButtonControlData;
  struct ButtonControlState;

  // One node; copies share its data and state.
  struct Control {
    int32_t type = None;
    const YamlNode* config = nullptr;
    std::string name;
    std::shared_ptr<ControlData> data;
    std::shared_ptr<ControlState> state;
    // A control of unknown type says so once, not every frame.
    std::shared_ptr<bool> reported;

    bool found() const { return !name.empty(); }
    GroupControlData* group() const;
    // Text and button data share the position and alignment.
    SimpleControlData* simple() const;
    ButtonControlData* button() const;
    ButtonControlState* buttonState() const;
  };

  struct GroupControlData : ControlData {
    int32_t layout = Fixed;
    float x = 0.0f;
    float y = 0.0f;
    std::vector<Control> children;
  };
  struct SimpleControlData : ControlData {
    float x = 0.0f;
    float y = 0.0f;
    std::string align;
    float adjustX = 0.0f;
    float adjustY = 0.0f;
  };
  struct TextControlData : SimpleControlData {
    TextureResource texture;
  };
  struct ButtonControlData : SimpleControlData {
    std::array<TextureResource, 3> textures;
  };

  struct ButtonControlState : ControlState {
    bool hovered = false;
    float time_selected = 0.0f;
    int32_t visual = Normal;
  };

  // The process-wide control that lookups answer when nothing is found:
  // type 0, no name, no data, no state.
  static Control& notFound();
};

inline Screen::GroupControlData* Screen::Control::group() const {
  return type == Group ? static_cast<GroupControlData*>(data.get()) : nullptr;
}
inline Screen::SimpleControlData* Screen::Control::simple() const {
  return type == Text || type == Button ? static_cast<SimpleControlData*>(data.get()) : nullptr;
}
inline Screen::ButtonControlData* Screen::Control::button() const {
  return type == Button ? static_cast<ButtonControlData*>(data.get()) : nullptr;
}
inline Screen::ButtonControlState* Screen::Control::buttonState() const {
  return type == Button ? static_cast<ButtonControlState*>(state.get()) : nullptr;
}

// Makes the picture of a texture name of textures.yaml (its "localized"
// value "True" makes a per-language resource). Throws std::out_of_range
// ("map::at") for a name the list lacks.
using TextureResourceMaker = std::function<TextureResource(const std::string& name)>;

// The root "<root>" (a fixed group at (0, 0)) of the screen whose "controls"
// mapping is given. Missing keys throw std::out_of_range ("map::at"); the
// configuration is checked when it is loaded (checkScreenConfig), so a
// loaded program never meets one.
Screen::Control makeScreenFromConfig(const YamlNode& controls, const YamlNode& textures,
                                     const TextureResourceMaker& makeTexture);
void makeGroupControlFromConfig(Screen::GroupControlData& group, const YamlNode& children, const YamlNode& textures,
                                const TextureResourceMaker& makeTexture);

// What a screen is drawn on: the 1920 x 1080 canvas, with the pointer (in
// display pixels) when the player uses one.
class ScreenCanvas {
 public:
  virtual ~ScreenCanvas() = default;
  virtual void draw(const UiPicture& picture, glm::vec2 position, float alpha) = 0;
  virtual int32_t language() const = 0;
  virtual bool pointerMode() const = 0;
  virtual glm::vec2 pointer() const = 0;
  virtual glm::vec2 displaySize() const = 0;
};

// Whether the pointer of the canvas lies on the canvas rectangle at
// `position` of `size`, the pointer first moved by `adjust` as the
// configured mouse area asks.
bool pointerOver(const ScreenCanvas& canvas, glm::vec2 position, glm::vec2 size, glm::vec2 adjust);

struct UIFrame {
  float x = 0.0f;
  float y = 0.0f;
  float alpha = 1.0f;
};

// Draws a group's children in order (see the layout rules in the .cpp);
// in pointer mode the buttons are hit-tested and their looks follow.
void drawFromConfig(const Screen::Control& group, UIFrame frame, ScreenCanvas& canvas);

// The first control of a name below a group, depth first.
struct ControlFinder {
  std::string name;
  Screen::Control& find(const Screen::Control& group) const;
};

// Follows the names as a path from the root: each name is looked for among
// the current group's children, then inside each child group.
Screen::Control* find_control(const Screen::Control& root, const std::vector<std::string>& names);

// The first problem of a screen configuration for the named screens, as
// "key/path" (relative to screens.yaml, or "textures.yaml: name" for a
// picture the texture list lacks); "" when there is none. `required` lists,
// per screen, control paths that must be found (an option button, "yes").
std::string checkScreenConfig(
    const YamlNode& screens, const YamlNode& textures,
    const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& required);

}  // namespace pool
