// Tab orders: which button the arrow keys move the focus to, in the default
// order of the button ids and in a fixed list of ids, and how the focus
// moves between the buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls_Button.h"
#include "menu_TabOrder.h"

namespace {

using menu::ButtonMap;

// The tab orders are templates over the button type, so a button that adds nothing to ButtonBase
// is enough, without screen or scene.
struct Named : controls::ButtonBase {};

// The map owns the buttons and sorts them by id, so the order of the arguments does not matter:
// {"c", "a", "b"} is walked as a, b, c.
ButtonMap<Named> buttons(std::initializer_list<const char*> ids) {
  ButtonMap<Named> map;
  for (const char* id : ids) map[id] = std::make_unique<Named>();
  return map;
}

// The id of a button, or "-" for none.
std::string idOf(const ButtonMap<Named>& map, const controls::Button* b) {
  for (const auto& [id, each] : map)
    if (each.get() == b) return id;
  // Reached for a null pointer as well as for a button that is not in this map.
  return "-";
}

// An order ("default" or a fixed list of ids), the focused id before the
// key ("-" none), the key, and the focused id after it.
struct KeyCase {
  const char* name;
  std::vector<std::string> fixed;  // empty: the default order
  std::string before;
  bool right;
  std::string after;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class TabOrderKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TabOrderKeys, MoveTheFocusAsTheCaseSays) {
  const KeyCase& c = GetParam();
  ButtonMap<Named> map = buttons({"c", "a", "b"});
  std::unique_ptr<menu::TabOrder> order;
  if (c.fixed.empty())
    order = std::make_unique<menu::DefaultTabOrderOver<Named>>(map);
  else
    order = std::make_unique<menu::FixedTabOrderOver<Named>>(map, c.fixed);
  // The free function sets the button's own focused flag along with the order's, and the loop at
  // the end of the test checks those flags.
  if (c.before != "-") menu::setFocus(*order, map.at(c.before).get());
  menu::moveFocus(*order, c.right);
  EXPECT_EQ(idOf(map, order->getFocused()), c.after);
  EXPECT_EQ(order->isFocused(), c.after != "-");
  // (A button focused while a fixed order does not list it is not the
  // order's to unfocus.)
  for (const auto& [id, each] : map) {
    // Under a fixed order the button focused beforehand is left out of the check. With the list
    // {"b", "a"} and "c" focused, the right key gives "b" the focus while "c" may keep its flag.
    if (id != c.before || c.fixed.empty()) {
      EXPECT_EQ(each->focused, id == c.after) << id;
    }
  }
}

// Right wraps in both orders, but left from the first button stays put in the default order. Left
// from none does nothing there, while a fixed order starts at its last entry. An unknown id is not
// skipped: from "a" in {"a", "zz", "b"} the focus stays on "a".
INSTANTIATE_TEST_SUITE_P(Cases, TabOrderKeys,
                         testing::Values(KeyCase{"DefaultRightFromNoneGivesFirst", {}, "-", true, "a"},
                                         KeyCase{"DefaultRightFromLastWraps", {}, "c", true, "a"},
                                         KeyCase{"DefaultRightFromFirstGivesSecond", {}, "a", true, "b"},
                                         KeyCase{"DefaultLeftFromFirstStays", {}, "a", false, "a"},
                                         KeyCase{"DefaultLeftFromNoneDoesNothing", {}, "-", false, "-"},
                                         KeyCase{"DefaultLeftFromLastGivesMiddle", {}, "c", false, "b"},
                                         KeyCase{"FixedLeftFromNoneGivesLastEntry", {"b", "a"}, "-", false, "a"},
                                         KeyCase{"FixedRightFromLastEntryWraps", {"b", "a"}, "a", true, "b"},
                                         KeyCase{"FixedRightFromNoneGivesFirstEntry", {"b", "a"}, "-", true, "b"},
                                         KeyCase{"FixedUnknownIdLeavesTheFocus", {"a", "zz", "b"}, "a", true, "a"},
                                         KeyCase{"FixedUnknownIdFromNoneFocusesNothing", {"zz", "a"}, "-", true, "-"},
                                         KeyCase{
                                             "FixedFocusOnAnUnlistedButtonCountsAsNone", {"b", "a"}, "c", true, "b"}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(TabOrder, EmptyScreenGivesNoCandidate) {
  ButtonMap<Named> map;
  menu::DefaultTabOrderOver<Named> byDefault(map);
  // An empty list can only be tried here, since the cases above take it to mean the default order.
  menu::FixedTabOrderOver<Named> fixed(map, {});
  for (menu::TabOrder* order : std::initializer_list<menu::TabOrder*>{&byDefault, &fixed}) {
    EXPECT_EQ(order->next(), nullptr);
    EXPECT_EQ(order->prev(), nullptr);
    EXPECT_FALSE(order->isFocused());
  }
}

TEST(TabOrder, NextAndPrevOnlyComputeACandidate) {
  ButtonMap<Named> map = buttons({"a", "b"});
  menu::DefaultTabOrderOver<Named> order(map);
  EXPECT_EQ(order.next(), map.at("a").get());
  // Asking twice gives the same button, because next() does not move the focus; that takes
  // setFocused.
  EXPECT_EQ(order.next(), map.at("a").get());
  EXPECT_FALSE(order.isFocused());
}

TEST(TabOrder, SettingAButtonOfAnotherScreenClearsTheFocus) {
  ButtonMap<Named> map = buttons({"a", "b"});
  Named stranger;
  menu::DefaultTabOrderOver<Named> order(map);
  order.setFocused(map.at("b").get());
  // The foreign button is not simply ignored: "b" loses its place as the focused one.
  order.setFocused(&stranger);
  EXPECT_FALSE(order.isFocused());
  EXPECT_EQ(order.getFocused(), nullptr);
}

TEST(TabOrder, FocusFollowsAButtonReplacedUnderItsId) {
  ButtonMap<Named> map = buttons({"a", "b"});
  menu::DefaultTabOrderOver<Named> order(map);
  order.setFocused(map.at("b").get());
  // The assignment destroys the old button, so an order that kept its pointer would now return a
  // dangling one. It has to look the button up by id.
  map["b"] = std::make_unique<Named>();
  EXPECT_EQ(order.getFocused(), map.at("b").get());
}

TEST(SetFocus, SameButtonAgainCallsNoListener) {
  ButtonMap<Named> map = buttons({"a", "b"});
  menu::DefaultTabOrderOver<Named> order(map);
  std::vector<std::string> calls;
  for (const auto& [id, each] : map)
    each->focusListeners.push_back([&calls, name = id](bool f) { calls.push_back(name + (f ? "+" : "-")); });
  menu::setFocus(order, map.at("a").get());
  menu::setFocus(order, map.at("a").get());
  // The old button is told before the new one, so "a-" comes before "b+". The repeated call above
  // adds no second "a+", and null at the end only takes the focus from "b".
  menu::setFocus(order, map.at("b").get());
  menu::setFocus(order, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"a+", "a-", "b+", "b-"}));
}

}  // namespace
