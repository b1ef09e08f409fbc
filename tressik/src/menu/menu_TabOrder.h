// The orders in which the remote's arrow keys move the focus over a
// screen's buttons. An order only answers which button would come next or
// before; the screen moves the focus. Buttons are looked up in the screen's
// map from id to button, never added to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls_Button.h"

namespace menu {

// A screen's buttons by id, in character order (the default focus order).
template <class B>
using ButtonMap = std::map<std::string, std::unique_ptr<B>>;

class TabOrder {
 public:
  virtual ~TabOrder() = default;
  virtual bool isFocused() const = 0;
  // Null, or a button the screen does not have, means nothing is focused.
  virtual void setFocused(controls::Button* button) = 0;
  // Null when nothing is focused.
  virtual controls::Button* getFocused() const = 0;
  virtual controls::Button* next() const = 0;
  virtual controls::Button* prev() const = 0;
};

// The id of `button` in the map, or none.
template <class B>
std::optional<std::string> idOf(const ButtonMap<B>& buttons, const controls::Button* button) {
  if (button == nullptr) return std::nullopt;
  for (const auto& [id, each] : buttons)
    if (each.get() == button) return id;
  return std::nullopt;
}

// The buttons in id order. next wraps from the last to the first (and
// starts at the first when nothing is focused); prev stops at the first
// and gives nothing while nothing is focused.
template <class B>
class DefaultTabOrderOver : public TabOrder {
 public:
  explicit DefaultTabOrderOver(const ButtonMap<B>& buttons) : m_buttons(buttons) {}

  bool isFocused() const override { return position() != m_buttons.end(); }
  void setFocused(controls::Button* button) override { m_focused = idOf(m_buttons, button); }
  controls::Button* getFocused() const override {
    auto at = position();
    return at == m_buttons.end() ? nullptr : at->second.get();
  }
  controls::Button* next() const override {
    if (m_buttons.empty()) return nullptr;
    auto at = position();
    if (at != m_buttons.end()) ++at;
    if (at == m_buttons.end()) at = m_buttons.begin();
    return at->second.get();
  }
  controls::Button* prev() const override {
    auto at = position();
    if (at == m_buttons.end()) return nullptr;
    if (at != m_buttons.begin()) --at;
    return at->second.get();
  }

 private:
  typename ButtonMap<B>::const_iterator position() const {
    return m_focused ? m_buttons.find(*m_focused) : m_buttons.end();
  }

  const ButtonMap<B>& m_buttons;
  // Kept by id: the screen may replace the button under an id.
  std::optional<std::string> m_focused;
};

// The listed ids, wrapping both ways (prev from nothing gives the last).
// A listed id that is no button gives null, so the focus cannot move onto
// it.
template <class B>
class FixedTabOrderOver : public TabOrder {
 public:
  FixedTabOrderOver(const ButtonMap<B>& buttons, std::vector<std::string> ids)
      : names(std::move(ids)), m_buttons(buttons) {}

  bool isFocused() const override { return index >= 0; }
  void setFocused(controls::Button* button) override {
    index = -1;
    const std::optional<std::string> id = idOf(m_buttons, button);
    if (!id) return;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == *id) {
        index = int32_t(i);
        return;
      }
  }
  controls::Button* getFocused() const override {
    return index >= 0 && size_t(index) < names.size() ? lookup(names[size_t(index)]) : nullptr;
  }
  controls::Button* next() const override {
    if (names.empty()) return nullptr;
    const int32_t i = index + 1 >= int32_t(names.size()) ? 0 : index + 1;
    return lookup(names[size_t(i)]);
  }
  controls::Button* prev() const override {
    if (names.empty()) return nullptr;
    const int32_t i = index - 1 < 0 ? int32_t(names.size()) - 1 : index - 1;
    return lookup(names[size_t(i)]);
  }

  // -1: nothing focused.
  int32_t index = -1;
  std::vector<std::string> names;

 private:
  controls::Button* lookup(const std::string& id) const {
    auto at = m_buttons.find(id);
    return at == m_buttons.end() ? nullptr : at->second.get();
  }

  const ButtonMap<B>& m_buttons;
};

// Moves the focus to `button` (null: nowhere): the focused button, if it
// is another one, loses the focus, the order records the new one, and the
// new one gains it.
inline void setFocus(TabOrder& order, controls::Button* button) {
  controls::Button* focused = order.getFocused();
  if (order.isFocused() && focused == button) return;
  if (focused != nullptr) focused->focus(false);
  order.setFocused(button);
  if (button != nullptr) button->focus(true);
}

// The arrow keys: the button after (or before) the focused one gets the
// focus; when the order names none, the focus stays where it is.
inline void moveFocus(TabOrder& order, bool forward) {
  controls::Button* candidate = forward ? order.next() : order.prev();
  if (candidate != nullptr) setFocus(order, candidate);
}

}  // namespace menu
