// The options screen before a match: finds the screen's controls, arranges
// the focusable ones in rows for the direction keys, runs each button's
// actions on OK, and shows the chosen values by swapping pictures. The
// values themselves are the match's options, changed in place.
//
// Threads: called from key handling and the frame update, which the frame
// serialises.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pool_Match.h"
#include "pool_Screen.h"

namespace pool {

class OptionsScreenController {
 public:
  using TabOrder = std::vector<std::vector<int32_t>>;
  using Action = std::function<void()>;

  // What the controller needs of the frame: the pictures of numbers and of
  // the player words, and the two ways off the screen.
  struct Hooks {
    std::function<TextureResource(int32_t number)> numberPicture;
    // The word of player 0 or 1 in the match being set up.
    std::function<TextureResource(int32_t player)> playerWord;
    TextureResourceMaker makeTexture;
    // "back" and "play": leave the screen, starting the match or not.
    std::function<void(bool start)> leave;
  };

  // Rebuilds the rows, actions and pictures for a new view. A yes or no
  // picture missing from the texture list throws std::out_of_range.
  void set_view(const Screen::Control& view, MatchOptions& options, Hooks hooks);

  void left() { move(Left); }
  void right() { move(Right); }
  void up() { move(Up); }
  void down() { move(Down); }
  // Runs the actions of the focused control.
  void pressed();
  Screen::Control* on_press(Screen::Control* control, Action action);
  void update_first_to_break_value();

  // Entering the screen: unlocked, the values shown, "play" focused.
  void enter();
  // Per simulation step: a pressed button looks pressed for 0.5 s.
  void step(float seconds);

  // The focused control's index in focusable, -1 for none.
  int32_t focusedIndex() const;

  bool locked = false;
  float leave_progress = 0.0f;
  bool start_requested = false;
  Screen::Control view;
  MatchOptions* options = nullptr;
  Screen::Control* play = nullptr;
  Screen::Control* rack_value = nullptr;
  Screen::Control* first_to_break_value = nullptr;
  Screen::Control* hints_value = nullptr;
  TabOrder tab_order;
  std::array<TextureResource, 3> yes_pictures;
  std::array<TextureResource, 3> no_pictures;
  std::vector<Screen::Control*> focusable;
  std::map<Screen::Control*, std::vector<Action>> actions;

 private:
  enum Direction { Left, Right, Up, Down };
  void move(Direction direction);
  void focus(int32_t index);
  void fewerRacks();
  void moreRacks();
  void showRackNumber();
  void showHints();
  void addRow(std::vector<std::pair<std::vector<std::string>, Action>> entries);

  Hooks m_hooks;
};

}  // namespace pool
