/*
 * Builds a tree of controls from the configuration's YAML nodes, draws it with layout and pointer
 * hit test, finds controls by name, and checks a configuration before a tree is made from it. The
 * building code reads required keys without testing for them, so checkScreenConfig tests those
 * keys first, and the two have to change together. Controls hold data and state through shared
 * pointers: a look changed through a found control is what the next drawing shows, and drawing in
 * pointer mode changes looks itself.
 */
#include "pool_Screen.h"

#include <cstdlib>
#include <map>

#include "ozm_Log.h"
#include "pool_D2DFrame.h"

namespace pool {

namespace {

// strtod takes the leading number and ignores what follows; text without a number gives 0 and
// raises no error.
float numberOf(const YamlNode& node) { return static_cast<float>(std::strtod(node.value.c_str(), nullptr)); }

void readPosition(const YamlNode& node, float& x, float& y) {
  const YamlNode& position = node["position"];
  x = numberOf(position["x"]);
  y = numberOf(position["y"]);
}

// In the order of Screen::Visual, because makeControl uses one index both for the ending of the
// picture's name and for the slot in the button's textures.
const char* const kVisualNames[3] = {"normal", "highlighted", "selected"};

// Chooses the data by the "type" key. A type other than group, text or button leaves the control
// with type None and no data, and gives it the flag by which drawFromConfig logs it once.
Screen::Control makeControl(const std::string& name, const YamlNode& node, const YamlNode& textures,
                            const TextureResourceMaker& makeTexture) {
  const std::string& type = node["type"].value;
  Screen::Control control;
  control.name = name;
  // Points into the YAML tree without copying, so that tree must outlive whatever reads `config`.
  control.config = &node;
  if (type == "group") {
    static const std::map<std::string, int32_t> layouts = {{"fixed", Screen::Fixed}, {"relative", Screen::Relative}};
    const std::string layout = node.has_key("layout") ? node["layout"].value : "fixed";
    auto data = std::make_shared<Screen::GroupControlData>();
    const auto known = layouts.find(layout);
    // A layout name outside the table counts as fixed.
    data->layout = known != layouts.end() ? known->second : Screen::Fixed;
    readPosition(node, data->x, data->y);
    makeGroupControlFromConfig(*data, node["children"], textures, makeTexture);
    control.data = std::move(data);
    control.type = Screen::Group;
  } else if (type == "text") {
    const std::string& texture = node["texture"].value;
    // Throws std::out_of_range for a name the list lacks, before the maker is asked for the
    // picture.
    textures.map.at(texture);
    auto data = std::make_shared<Screen::TextControlData>();
    data->texture = makeTexture(texture);
    if (node.has_key("align")) data->align = node["align"].value;
    readPosition(node, data->x, data->y);
    control.data = std::move(data);
    control.type = Screen::Text;
  } else if (type == "button") {
    auto data = std::make_shared<Screen::ButtonControlData>();
    const std::string& base = node["texture"].value;
    for (int32_t visual = 0; visual < 3; ++visual) {
      const std::string name = base + "-" + kVisualNames[visual];
      // A look missing from the list leaves its slot empty, and buttonPicture fills in for it when
      // drawing. The base "ui/go" is tried as "ui/go-normal", "ui/go-highlighted" and
      // "ui/go-selected".
      if (textures.has_key(name)) data->textures[size_t(visual)] = makeTexture(name);
    }
    if (node.has_key("align")) data->align = node["align"].value;
    readPosition(node, data->x, data->y);
    if (node.has_key("mouse_area_size_adjust")) {
      const YamlNode& adjust = node["mouse_area_size_adjust"];
      data->adjustX = numberOf(adjust["x"]);
      data->adjustY = numberOf(adjust["y"]);
    }
    control.data = std::move(data);
    control.state = std::make_shared<Screen::ButtonControlState>();
    control.type = Screen::Button;
  } else {
    // Shared, so that copies of the control log once between them.
    control.reported = std::make_shared<bool>(false);
  }
  return control;
}

// A button without a picture for its look shows its normal one.
const UiPicture* buttonPicture(const Screen::ButtonControlData& data, int32_t visual, int32_t language) {
  // A look outside 0 to 2 counts as normal, which keeps the array index in range.
  const int32_t index = visual >= 0 && visual < 3 ? visual : 0;
  const UiPicture* picture = data.textures[size_t(index)].current(language);
  if (picture == nullptr && index == Screen::Selected) picture = data.textures[Screen::Highlighted].current(language);
  return picture != nullptr ? picture : data.textures[Screen::Normal].current(language);
}

// Tries the direct children before going into any child group, unlike ControlFinder, which goes
// down as it meets a group: for children [group holding "a", "a"] this answers the outer one. The
// control passed in must be a group, because group() is used without a null test; find_control
// sees to that.
Screen::Control* findAmong(const Screen::Control& group, const std::string& name) {
  for (const Screen::Control& child : group.group()->children)
    if (child.name == name) return const_cast<Screen::Control*>(&child);
  for (const Screen::Control& child : group.group()->children) {
    if (child.type != Screen::Group) continue;
    Screen::Control& inner = ControlFinder{name}.find(child);
    if (inner.found()) return &inner;
  }
  return nullptr;
}

}  // namespace

Screen::Control& Screen::notFound() {
  // Its type None makes group(), simple(), button() and buttonState() answer null, so callers that
  // test those need no separate test for a failed lookup.
  static Control control;
  return control;
}

Screen::Control makeScreenFromConfig(const YamlNode& controls, const YamlNode& textures,
                                     const TextureResourceMaker& makeTexture) {
  Screen::Control root;
  root.type = Screen::Group;
  // The name is not empty, so found() holds for the root, and an empty path in find_control leads
  // to it.
  root.name = "<root>";
  auto data = std::make_shared<Screen::GroupControlData>();
  makeGroupControlFromConfig(*data, controls, textures, makeTexture);
  root.data = std::move(data);
  return root;
}

void makeGroupControlFromConfig(Screen::GroupControlData& group, const YamlNode& children, const YamlNode& textures,
                                const TextureResourceMaker& makeTexture) {
  const std::map<std::string, YamlNode>& entries = children.map;
  // An ordered mapping keeps the document's order; a plain one the keys'.
  const bool ordered = !children.keys.empty();
  if (ordered) {
    // Sized at once, because the entries are visited in the map's key order and each has to land
    // at its place in `keys`. With keys [b, a], entry a comes first and goes to slot 1.
    group.children.resize(children.keys.size());
  } else {
    group.children.reserve(entries.size());
  }
  for (const auto& [name, node] : entries) {
    Screen::Control control = makeControl(name, node, textures, makeTexture);
    if (ordered) {
      for (size_t i = 0; i < children.keys.size(); ++i)
        if (children.keys[i] == name) group.children[i] = control;
    } else {
      group.children.push_back(std::move(control));
    }
  }
}

bool pointerOver(const ScreenCanvas& canvas, glm::vec2 position, glm::vec2 size, glm::vec2 adjust) {
  const glm::vec2 display = canvas.displaySize();
  // Before the display has a size there is nothing to divide by, and nothing counts as hit.
  if (display.x <= 0.0f || display.y <= 0.0f) return false;
  const glm::vec2 pointer = canvas.pointer();
  // Display pixels become clip coordinates, with y turned to point up: on a 1920 x 1080 display
  // the pointer (960, 270) gives (0, 0.5). Moving the pointer by `adjust` and growing the size by
  // twice that widens the area on both sides.
  const glm::vec2 clip((pointer.x + adjust.x) / display.x * 2.0f - 1.0f,
                       1.0f - (pointer.y + adjust.y) / display.y * 2.0f);
  return isPointInRect(getPixelPerfectFrame(kCanvasWidth, kCanvasHeight), clip, position, size + 2.0f * adjust);
}

// A control's offset is its own x and y; in a relative group the end of the previous picture is
// added to x. Offsets 10 and 20 with a first width of 100 put the second picture at 10 + 100 + 20
// = 130. Child groups are placed by their own offset alone and do not move the row on.
void drawFromConfig(const Screen::Control& group, UIFrame frame, ScreenCanvas& canvas) {
  const Screen::GroupControlData* data = group.group();
  if (data == nullptr) return;
  float previousX = 0.0f;
  float previousWidth = 0.0f;
  const int32_t language = canvas.language();
  for (size_t i = 0; i < data->children.size(); ++i) {
    const Screen::Control& child = data->children[i];
    if (child.type == Screen::Group) {
      const Screen::GroupControlData* inner = child.group();
      drawFromConfig(child, UIFrame{frame.x + inner->x, frame.y + inner->y, frame.alpha}, canvas);
      continue;
    }
    const Screen::SimpleControlData* simple = child.simple();
    if (simple == nullptr) {
      if (child.reported && !*child.reported) {
        ozm_log_internal(0, "undxpected control type: %d\n", static_cast<int>(child.type));
        *child.reported = true;
      }
      continue;
    }
    glm::vec2 p(simple->x, simple->y);
    if (data->layout == Screen::Relative && i > 0) p.x += previousX + previousWidth;
    // The normal picture gives the size for every look, so layout and hit area stay put when a
    // button changes its look.
    const UiPicture* measure = child.type == Screen::Text
                                   ? static_cast<const Screen::TextControlData*>(simple)->texture.current(language)
                                   : child.button()->textures[Screen::Normal].current(language);
    const glm::vec2 size = measure != nullptr ? measure->size() : glm::vec2(0.0f);
    glm::vec2 d(frame.x + p.x, frame.y + p.y);
    // "center" moves the picture by half its size on both axes, "right" by its width only; other
    // values leave the position as its top left corner.
    if (simple->align == "center") {
      d -= size / 2.0f;
    } else if (simple->align == "right") {
      d.x -= size.x;
    }
    const UiPicture* shown = measure;
    if (const Screen::ButtonControlData* button = child.button()) {
      Screen::ButtonControlState& state = *child.buttonState();
      if (canvas.pointerMode()) {
        if (pointerOver(canvas, d, size, {button->adjustX, button->adjustY})) {
          state.hovered = true;
          // A pressed button keeps its selected look while the pointer is over it or leaves it;
          // only normal and highlighted follow the pointer.
          if (state.visual != Screen::Selected) state.visual = Screen::Highlighted;
        } else {
          state.hovered = false;
          if (state.visual == Screen::Highlighted) state.visual = Screen::Normal;
        }
      }
      shown = buttonPicture(*button, state.visual, language);
    }
    if (shown != nullptr) canvas.draw(*shown, d, frame.alpha);
    // The offset before alignment, so a centred or right-aligned picture does not shift the ones
    // after it.
    previousX = p.x;
    previousWidth = size.x;
  }
}

Screen::Control& ControlFinder::find(const Screen::Control& group) const {
  const Screen::GroupControlData* data = group.group();
  if (data == nullptr) return Screen::notFound();
  for (const Screen::Control& child : data->children) {
    if (child.name == name) return const_cast<Screen::Control&>(child);
    if (child.type == Screen::Group) {
      Screen::Control& inner = find(child);
      if (inner.found()) return inner;
    }
  }
  return Screen::notFound();
}

Screen::Control* find_control(const Screen::Control& root, const std::vector<std::string>& names) {
  Screen::Control* current = const_cast<Screen::Control*>(&root);
  for (const std::string& name : names) {
    // After the first name that fails, `current` is the not-found control, which is no group, so
    // the remaining names fail as well. The answer is never null.
    Screen::Control* next = current->type == Screen::Group ? findAmong(*current, name) : nullptr;
    current = next != nullptr ? next : &Screen::notFound();
  }
  return current;
}

namespace {

bool isMapping(const YamlNode& node) { return node.type == YamlNode::Mapping || node.type == YamlNode::OrderedMapping; }

// The first problem of a control node below `path`.
std::string checkControl(const YamlNode& node, const std::string& path, const YamlNode& textures) {
  // Answers the path of the first missing key, or "" when the node and its children pass. An
  // unknown type passes too, since drawing copes with it.
  if (!isMapping(node)) return path;
  for (const char* key : {"type", "position"})
    if (!node.has_key(key)) return path + "/" + key;
  const YamlNode& position = node["position"];
  for (const char* key : {"x", "y"})
    if (!isMapping(position) || !position.has_key(key)) return path + "/position/" + key;
  const std::string& type = node["type"].value;
  if (type == "group") {
    if (!node.has_key("children") || !isMapping(node["children"])) return path + "/children";
    for (const auto& [name, child] : node["children"].map) {
      std::string problem = checkControl(child, path + "/children/" + name, textures);
      if (!problem.empty()) return problem;
    }
  } else if (type == "text" || type == "button") {
    if (!node.has_key("texture")) return path + "/texture";
    const std::string& texture = node["texture"].value;
    if (type == "text" && !textures.has_key(texture)) return "textures.yaml: " + texture;
    // Only the normal look is required, as it is the one buttonPicture falls back on.
    if (type == "button" && !textures.has_key(texture + "-normal")) return "textures.yaml: " + texture + "-normal";
    if (node.has_key("mouse_area_size_adjust")) {
      const YamlNode& adjust = node["mouse_area_size_adjust"];
      for (const char* key : {"x", "y"})
        if (!isMapping(adjust) || !adjust.has_key(key)) return path + "/mouse_area_size_adjust/" + key;
    }
  }
  return "";
}

}  // namespace

std::string checkScreenConfig(
    const YamlNode& screens, const YamlNode& textures,
    const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& required) {
  for (const auto& [screen, paths] : required) {
    if (!isMapping(screens) || !screens.has_key(screen)) return screen;
    const YamlNode& entry = screens.map.at(screen);
    if (!isMapping(entry) || !entry.has_key("controls") || !isMapping(entry.map.at("controls")))
      return screen + "/controls";
    const YamlNode& controls = entry.map.at("controls");
    // Runs before the tree is built, so that makeScreenFromConfig does not throw for a key that is
    // missing.
    for (const auto& [name, node] : controls.map) {
      std::string problem = checkControl(node, screen + "/controls/" + name, textures);
      if (!problem.empty()) return problem;
    }
    // The controls the program finds by name; a throw-away tree with empty
    // pictures is enough to look them up.
    const Screen::Control root =
        makeScreenFromConfig(controls, textures, [](const std::string&) { return TextureResource{}; });
    for (const auto& path : paths) {
      if (find_control(root, path)->found()) continue;
      std::string shown = screen + "/controls";
      // Gives the names as the program asks for them, such as "leave/controls/yes", without the
      // "children" levels between.
      for (const std::string& name : path) shown += "/" + name;
      return shown;
    }
  }
  return "";
}

}  // namespace pool
