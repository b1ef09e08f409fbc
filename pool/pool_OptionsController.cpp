/*
 * Connects the controls of the options screen to the fields of a MatchOptions and moves the focus
 * between them. set_view comes first: it looks up the controls, registers their actions and builds
 * the rows for the direction keys. enter then shows the current values and unlocks the screen,
 * after which move, pressed and step drive it. The focus is not stored separately but read from
 * the controls' hovered flags. Back and play lock the screen, so that further keys do nothing
 * while it closes.
 */
#include "pool_OptionsController.h"

namespace pool {

namespace {

// The picture of a text or button control's every look.
void showPicture(Screen::Control* control, const TextureResource& picture) {
  if (control == nullptr) return;
  if (control->type == Screen::Text) {
    static_cast<Screen::TextControlData*>(control->data.get())->texture = picture;
  } else if (Screen::ButtonControlData* button = control->button()) {
    // Every look gets the same picture, so hovering or pressing does not change the value shown.
    for (TextureResource& look : button->textures) look = picture;
  }
}

void setLook(Screen::Control* control, bool hovered, int32_t visual) {
  if (control == nullptr) return;
  if (Screen::ButtonControlState* state = control->buttonState()) {
    state->hovered = hovered;
    state->visual = visual;
  }
}

}  // namespace

// Actions are appended, so a control can have several, and they run in the order they were added.
Screen::Control* OptionsScreenController::on_press(Screen::Control* control, Action action) {
  actions[control].push_back(std::move(action));
  return control;
}

// focusable is a flat list and tab_order holds indices into it, row by row. The four rows made by
// set_view become {0, 1}, {2}, {3, 4} and {5, 6}.
void OptionsScreenController::addRow(std::vector<std::pair<std::vector<std::string>, Action>> entries) {
  std::vector<int32_t> row;
  for (auto& [path, action] : entries) {
    Screen::Control* control = on_press(find_control(view, path), std::move(action));
    row.push_back(static_cast<int32_t>(focusable.size()));
    focusable.push_back(control);
  }
  tab_order.push_back(std::move(row));
}

// matchOptions is kept by pointer and must outlive its use here. The actions capture this, so the
// controller must stay at its address once they are registered. The hooks leave, numberPicture and
// playerWord may be empty, but makeTexture is called without a test and must be set.
void OptionsScreenController::set_view(const Screen::Control& newView, MatchOptions& matchOptions, Hooks hooks) {
  view = newView;
  options = &matchOptions;
  m_hooks = std::move(hooks);
  // These lists refer to controls of the previous view, so they are emptied before the new rows
  // are added.
  focusable.clear();
  tab_order.clear();
  actions.clear();
  rack_value = find_control(view, {"rack_count", "value"});
  addRow({{{"rack_count", "dec"}, [this] { fewerRacks(); }}, {{"rack_count", "inc"}, [this] { moreRacks(); }}});
  hints_value = find_control(view, {"hints", "value"});
  addRow({{{"hints", "value"}, [this] {
             options->hints_enabled = !options->hints_enabled;
             showHints();
           }}});
  first_to_break_value = find_control(view, {"first_to_break", "value"});
  // There are only two players, so both arrows do the same: 1 - 0 = 1 and 1 - 1 = 0.
  auto toggle = [this] {
    options->first_to_break = 1 - options->first_to_break;
    update_first_to_break_value();
  };
  addRow({{{"first_to_break", "left"}, toggle}, {{"first_to_break", "right"}, toggle}});
  // Both buttons lock the screen and restart the leave progress; the hook's argument tells whether
  // the match is to start.
  addRow({{{"back"},
           [this] {
             locked = true;
             leave_progress = 0.0f;
             if (m_hooks.leave) m_hooks.leave(false);
           }},
          {{"play"}, [this] {
             leave_progress = 0.0f;
             start_requested = true;
             locked = true;
             if (m_hooks.leave) m_hooks.leave(true);
           }}});
  play = find_control(view, {"play"});
  const char* const looks[3] = {"normal", "highlighted", "selected"};
  for (size_t k = 0; k < 3; ++k) {
    yes_pictures[k] = m_hooks.makeTexture(std::string("ui/yes-") + looks[k]);
    no_pictures[k] = m_hooks.makeTexture(std::string("ui/no-") + looks[k]);
  }
}

void OptionsScreenController::showRackNumber() {
  if (rack_value == nullptr || !m_hooks.numberPicture) return;
  TextureResource picture = m_hooks.numberPicture(options->rack_number);
  if (rack_value->type == Screen::Text) {
    // A text control takes only the first slot; its other slots keep what they had.
    static_cast<Screen::TextControlData*>(rack_value->data.get())->texture.slots[0] = picture.slots[0];
  } else {
    showPicture(rack_value, picture);
  }
}

// Steps 5, 3, 1 and stays at 1. With odd counts, the racks needed to win, (n + 1) / 2, are a true
// majority.
void OptionsScreenController::fewerRacks() {
  options->rack_number = options->rack_number < 3 ? 1 : options->rack_number - 2;
  showRackNumber();
}

// Steps 1, 3, 5 and stays at 5; an even 4 also becomes 5.
void OptionsScreenController::moreRacks() {
  options->rack_number = options->rack_number >= 3 ? 5 : options->rack_number + 2;
  showRackNumber();
}

void OptionsScreenController::showHints() {
  Screen::ButtonControlData* button = hints_value != nullptr ? hints_value->button() : nullptr;
  if (button == nullptr) return;
  button->textures = options->hints_enabled ? yes_pictures : no_pictures;
}

void OptionsScreenController::update_first_to_break_value() {
  if (!m_hooks.playerWord) return;
  showPicture(first_to_break_value, m_hooks.playerWord(options->first_to_break));
}

int32_t OptionsScreenController::focusedIndex() const {
  for (size_t i = 0; i < focusable.size(); ++i) {
    const Screen::ButtonControlState* state = focusable[i]->buttonState();
    if (state != nullptr && state->hovered) return static_cast<int32_t>(i);
  }
  return -1;
}

// Resets the look of every other control, which also ends a press still being shown. An index
// outside the list, such as -1, clears the focus.
void OptionsScreenController::focus(int32_t index) {
  for (size_t i = 0; i < focusable.size(); ++i) {
    const bool target = static_cast<int32_t>(i) == index;
    setLook(focusable[i], target, target ? Screen::Highlighted : Screen::Normal);
  }
}

void OptionsScreenController::move(Direction direction) {
  if (locked || tab_order.empty()) return;
  const int32_t current = focusedIndex();
  // With nothing focused, the first key of any direction only puts the focus on the first control.
  if (current < 0) {
    focus(0);
    return;
  }
  size_t row = 0;
  size_t column = 0;
  for (size_t r = 0; r < tab_order.size(); ++r)
    for (size_t c = 0; c < tab_order[r].size(); ++c)
      if (tab_order[r][c] == current) {
        row = r;
        column = c;
      }
  const size_t rows = tab_order.size();
  // Adding rows before subtracting avoids wrapping the unsigned value below zero: for row 0 of 4,
  // (0 + 4 - 1) % 4 = 3.
  const size_t previousRow = (row + rows - 1) % rows;
  const size_t nextRow = (row + 1) % rows;
  int32_t target = current;
  switch (direction) {
    // Left and right run through all the controls as one ring: left from index 2 goes to 1, the
    // end of the row above, and right from 6 goes to 0.
    case Left: target = column > 0 ? tab_order[row][column - 1] : tab_order[previousRow].back(); break;
    case Right:
      target = column + 1 < tab_order[row].size() ? tab_order[row][column + 1] : tab_order[nextRow].front();
      break;
    case Up:
    case Down: {
      const std::vector<int32_t>& to = tab_order[direction == Up ? previousRow : nextRow];
      // A shorter row takes its last control: down from index 1 goes to 2. The column is not
      // remembered, so the next down goes to 3, not 4.
      target = column < to.size() ? to[column] : to.back();
      break;
    }
  }
  focus(target);
}

void OptionsScreenController::pressed() {
  if (locked) return;
  for (auto& [control, list] : actions) {
    Screen::ButtonControlState* state = control->buttonState();
    if (state == nullptr || !state->hovered) continue;
    state->visual = Screen::Selected;
    state->time_selected = 0.0f;
    // Runs a copy, so an action that registers another one on the same control cannot invalidate
    // this loop.
    const std::vector<Action> copy = list;
    for (const Action& action : copy) action();
  }
}

void OptionsScreenController::enter() {
  locked = false;
  leave_progress = 0.0f;
  start_requested = false;
  showRackNumber();
  showHints();
  update_first_to_break_value();
  // Play starts with the focus, so OK starts the match at once with the options as they are.
  for (Screen::Control* control : focusable) setLook(control, control == play, control == play ? 1 : 0);
}

void OptionsScreenController::step(float seconds) {
  for (Screen::Control* control : focusable) {
    Screen::ButtonControlState* state = control->buttonState();
    if (state == nullptr || state->visual != Screen::Selected) continue;
    state->time_selected += seconds;
    // After half a second the pressed look gives way to the one that fits the focus at that
    // moment.
    if (state->time_selected >= 0.5f) state->visual = state->hovered ? Screen::Highlighted : Screen::Normal;
  }
  // 5 per second reaches 1 after 0.2 s, the same time as the options closing in MenuState. Nothing
  // stops it at 1; it grows until enter resets it.
  if (locked) leave_progress += 5.0f * seconds;
}

}  // namespace pool
