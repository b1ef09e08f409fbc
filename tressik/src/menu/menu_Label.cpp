/*
 * Puts text into a scene in place of named nodes and animates it. A Label builds a chain of root
 * group, text group and raster text, and its text reaches the raster text as 16-bit units through
 * showUnits. A TextField owns a Label and remembers the starting positions of all three nodes. Its
 * update() scrolls by moving the root and pulses by moving and scaling the inner two, so both can
 * run at once.
 */
#include "menu_Label.h"

#include <cmath>

#include "menu_SceneNodes.h"
#include "qv_MemoryObjectBase.h"
#include "tressik_Log.h"

namespace menu {

namespace {

void copyTransform(const qv::SceneNodeImpl& from, qv::SetImpl& to) {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  from.getTranslation(&x, &y, &z);
  to.setTranslation(x, y, z);
  to.setOrientationQuat(from.getOrientationQuat());
  m3g_MemBuffer<float> scale(3);
  from.getScale(scale);
  to.setScale(scale[0], scale[1], scale[2]);
}

void storeTranslation(const qv::SceneNodeImpl& node, float out[3]) { node.getTranslation(&out[0], &out[1], &out[2]); }

}  // namespace

// A group of that name is used as the root. Any other node is replaced by a new group with its
// name and transform. If nothing is found, the root stays outside the scene: the label still works
// but is not drawn.
Label::Label(const boost::intrusive_ptr<qv::SetImpl>& parent, TextDrawer& drawer, const char* name, int alignment,
             const qv::Quat4& orientation, const std::string& fontPath, uint32_t colour)
    : textDrawer(drawer) {
  boost::intrusive_ptr<qv::SceneNodeImpl> placeholder = parent ? findSceneNode(*parent, name) : nullptr;
  root = asGroup(placeholder);
  if (!root) {
    root = qv::makeObject<qv::SetImpl>();
    root->setUserIDFromName(name);
    if (placeholder) {
      // The placeholder may sit deeper than `parent`: the group takes its
      // place in its own group.
      boost::intrusive_ptr<qv::SetImpl> holder = asGroup(placeholder->getParent());
      if (!holder) holder = parent;
      copyTransform(*placeholder, *root);
      holder->removeChild(placeholder.get());
      holder->addChild(root);
    } else {
      tressik::log_e("[Menu] No node named '%s' for a label\n", name != nullptr ? name : "");
    }
  }

  boost::intrusive_ptr<qv::SceneNodeImpl> found = findSceneNode(*root, "raster_text");
  if (found && (found->getO3DType() & qv::O3D_RasterText) == qv::O3D_RasterText) {
    rasterText = boost::static_pointer_cast<qv::RasterTextImpl>(found);
    // A node can have only one parent, so the text leaves its old group before it joins the text
    // group. A raster text found in the scene keeps its own font and orientation; the arguments
    // for them are not used.
    if (boost::intrusive_ptr<qv::SetImpl> holder = asGroup(rasterText->getParent()))
      holder->removeChild(rasterText.get());
  } else {
    rasterText = qv::makeObject<qv::RasterTextImpl>();
    rasterText->setUserIDFromName("raster_text");
    font = textDrawer.getFont(fontPath);
    rasterText->setFont(0, font, int32_t(colour));
    rasterText->setTranslation(0.0f, 0.0f, 0.0f);
    rasterText->setOrientationQuat(orientation);
  }
  textGroup = qv::makeObject<qv::SetImpl>();
  root->addChild(textGroup);
  textGroup->addChild(rasterText);
  rasterText->setAlignment(alignment);
  // Set last, since the callback needs rasterText. It holds this label's address.
  text.onChange = [this] { updateLabelText(); };
}

void Label::setLabelText(attr::Attr<std::string>& source) {
  attr::connect(source, text);
  updateLabelText();
}

// Each byte becomes one unit, so 0xE9 turns into 0x00E9 and a multi-byte UTF-8 character would
// split into several. Null gives an empty text. The attribute `text` is not touched, so its next
// change replaces what is shown here.
void Label::setLabelText(const char* eightBit) {
  std::vector<int16_t> units;
  for (const char* p = eightBit; p != nullptr && *p != '\0'; ++p) units.push_back(int16_t(uint8_t(*p)));
  showUnits(units);
}

void Label::updateLabelText() {
  const std::string bytes = text.getValue();
  // An odd last byte is no whole code unit: it is left out.
  std::vector<int16_t> units(bytes.size() / 2);
  // Low byte first: 0x34 0x04 gives 0x0434. The casts to uint8_t keep bytes from 0x80 up from
  // being sign-extended into the high half.
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1]) << 8));
  showUnits(units);
}

void Label::showUnits(const std::vector<int16_t>& units) {
  rasterText->setText(units.empty() ? nullptr : units.data(), int32_t(units.size()));
  // Listeners run after the text is set, so they can measure the new one.
  for (const std::function<void()>& listener : layoutListeners) listener();
}

void Label::setTextScale(float x, float y, float z) {
  textScale[0] = x;
  textScale[1] = y;
  textScale[2] = z;
  applyTextScale();
}

void Label::applyTextScale() { rasterText->setScale(textScale[0], textScale[1], textScale[2]); }

TextField::TextField(const boost::intrusive_ptr<qv::SetImpl>& root, const char* name, TextDrawer& textDrawer,
                     const char* labelName, int alignment, const qv::Quat4& orientation, const std::string& fontPath,
                     uint32_t colour) {
  boost::intrusive_ptr<qv::SceneNodeImpl> found = root ? findSceneNode(*root, name) : nullptr;
  // Without a label name the named node is itself the label's placeholder and its parent is the
  // group; otherwise the named node must be a group holding the label.
  if (found) group = labelName == nullptr ? asGroup(found->getParent()) : asGroup(found.get());
  label = std::make_unique<Label>(group, textDrawer, labelName != nullptr ? labelName : name, alignment, orientation,
                                  fontPath, colour);
  // update() computes positions from these stored values, not from the current ones, so no drift
  // builds up.
  storeTranslation(*label->root, rootBase);
  storeTranslation(*label->rasterText, textBase);
  storeTranslation(*label->textGroup, textGroupBase);
}

void TextField::update(int dtMs) {
  if (scrollable && scrolling) {
    // For a distance of 120 the speed is 120 per second: updates of 250 ms move 30 each and arrive
    // after four, and a fifth ends the scroll.
    const float step = float(dtMs) / 1000.0f * scrollSpeed;
    const float target = float(targetOffset);
    if (step <= std::fabs(currentOffset - target)) {
      currentOffset += target > currentOffset ? step : -step;
    } else {
      currentOffset = target;
      scrolling = false;
    }
    label->root->setTranslation(rootBase[0], rootBase[1], rootBase[2] - currentOffset);
  }
  if (pulsing) {
    if (pulse.advance(dtMs)) pulsing = false;
    const float length = float(pulse.clip.length);
    // A clip of length 0 has no middle: the text keeps its size.
    const float t = length != 0.0f ? std::fabs(float(pulse.position()) / length - 0.5f) : 0.5f;
    // The opposite shifts cancel at scale 1, so the text stays in place, while the group's origin,
    // about which it swells, moves by half the text's width.
    const float dx = -(float(label->rasterText->getWidth()) * 0.5f) * label->textScale[0];
    label->rasterText->setTranslation(textBase[0] - dx, textBase[1], textBase[2]);
    label->textGroup->setTranslation(textGroupBase[0] + dx, textGroupBase[1], textGroupBase[2]);
    const float s = 1.0f + (1.0f - 2.0f * t) * 0.5f;
    label->textGroup->setScale(s, s, s);
  }
}

void TextField::scrollBy(int32_t units) {
  targetOffset += units;
  // The speed is the whole distance left, so a scroll takes about a second from the latest call.
  // At 30 of 120, adding 60 makes the target 180 and the speed 150.
  scrollSpeed = std::fabs(float(targetOffset) - currentOffset);
  scrolling = true;
}

void TextField::startPulse(const AnimationClipParams& clip) {
  pulse.restart(clip);
  pulsing = true;
}

}  // namespace menu
