/*
 * Translates between the remote's key codes, MIDP key codes, game actions, key state bits and key
 * names by looking rows up in one constant table. Each query picks the column to search and the
 * column to answer from: TV code 103 gives key code -509, which in turn gives game action 1 and
 * state bit 2. No state is kept, so calls may come in any order.
 */
#include "kwtv/kwtvKeys.h"

#include "common/com_Cast.h"
#include "common/com_Exception.h"
#include "midp/mid_String.h"

namespace {

struct KeyRow {
  int32_t tvCode;
  int32_t midpCode;
  int32_t gameAction;
  int32_t keyStateBit;
  const char16_t* name;
};

// TV code 0: the key has no button on the remote (star, pound, two soft
// keys). Game actions are MIDP's (1 up, 6 down, 2 left, 5 right, 8 fire);
// digits, star and pound answer their own character; state bits are
// 1 << game action.
constexpr KeyRow keyTable[kwtvKeys::RowCount] = {
    {11, 48, 48, 0, u"PDK_0_K"},        {2, 49, 49, 0, u"PDK_1_K"},          {3, 50, 50, 0, u"PDK_2_K"},
    {4, 51, 51, 0, u"PDK_3_K"},         {5, 52, 52, 0, u"PDK_4_K"},          {6, 53, 53, 0, u"PDK_5_K"},
    {7, 54, 54, 0, u"PDK_6_K"},         {8, 55, 55, 0, u"PDK_7_K"},          {9, 56, 56, 0, u"PDK_8_K"},
    {10, 57, 57, 0, u"PDK_9_K"},        {0, 42, 42, 0, u"PDK_STAR_K"},       {0, 35, 35, 0, u"PDK_POUND_K"},
    {0, -506, 0, 0, u"PDK_SOFT1_K"},    {412, -507, 0, 0, u"PDK_SOFT2_K"},   {0, -508, 0, 0, u"PDK_SOFT3_K"},
    {103, -509, 1, 2, u"PDK_UP_K"},     {108, -510, 6, 64, u"PDK_DOWN_K"},   {105, -511, 2, 4, u"PDK_LEFT_K"},
    {106, -512, 5, 32, u"PDK_RIGHT_K"}, {28, -513, 8, 256, u"PDK_CENTER_K"},
};

// `field` is a pointer to a member, so one search serves every integer column. The first matching
// row wins, which makes row order matter where a value repeats.
template <class Field>
const KeyRow* findRow(Field field, int32_t value) {
  for (const KeyRow& row : keyTable)
    if (row.*field == value) return &row;
  return nullptr;
}

}  // namespace

int32_t kwtvKeys::fromTvCode(int32_t tvCode) {
  const KeyRow* row = findRow(&KeyRow::tvCode, tvCode);
  return row != nullptr ? row->midpCode : 0;
}

int32_t kwtvKeys::getGameAction(int32_t keyCode) {
  const KeyRow* row = findRow(&KeyRow::midpCode, keyCode);
  if (row == nullptr) {
    // An unknown key raises, while the soft keys answer a plain 0, so the value alone does not
    // tell the two apart.
    com_Exception::raise(com_Exception::IllegalArgumentException);
    return 0;
  }
  return row->gameAction;
}

int32_t kwtvKeys::getKeyCode(int32_t gameAction) {
  const KeyRow* row = findRow(&KeyRow::gameAction, gameAction);
  if (row == nullptr) {
    com_Exception::raise(com_Exception::IllegalArgumentException);
    return 0;
  }
  return row->midpCode;
}

int32_t kwtvKeys::getKeyStateBit(int32_t keyCode) {
  const KeyRow* row = findRow(&KeyRow::midpCode, keyCode);
  // Here an unknown key is no error: it answers 0, the same as keys without a state bit.
  return row != nullptr ? row->keyStateBit : 0;
}

void kwtvKeys::getKeyName(mid_String** out, int32_t keyCode) {
  const KeyRow* row = findRow(&KeyRow::midpCode, keyCode);
  if (row == nullptr) {
    com_Exception::raise(com_Exception::IllegalArgumentException);
    com_clear(out);
    return;
  }
  mid_String::create(out, row->name);
}
