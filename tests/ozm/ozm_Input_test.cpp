/*
 * Checks how ozm_CharBufferInput hands out text held in memory, as single characters, delimited
 * strings, tokens, skips and numbers. Each test builds its own input, so nothing carries over
 * between tests. Calls on one input move a common position, so the order of the expectations
 * matters: a later one often proves where an earlier one stopped. A length of -1 goes with texts
 * ended by their NUL, while an explicit length lets a NUL stand inside the data.
 */
#include "ozm_Input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InputRead, LastCharacterSetsTheEndOfInput) {
  ozm_CharBufferInput in("q", -1);
  char c = 0;
  EXPECT_EQ(in.read(c), 1);
  EXPECT_EQ(c, 'q');
  // The read that takes the last character already sets the flag; no failed read is needed first.
  EXPECT_TRUE(in.isEndOfInput());
  EXPECT_EQ(in.read(c), 0);
  EXPECT_EQ(in.peek(c), 0);
}

TEST(InputRead, PeekDoesNotConsume) {
  ozm_CharBufferInput in("ab", 2);
  char c = 0;
  EXPECT_EQ(in.peek(c), 1);
  EXPECT_EQ(in.peek(c), 1);
  EXPECT_EQ(in.read(c), 1);
  EXPECT_EQ(c, 'a');
  // The size stays that of the whole text, although one character has been consumed.
  EXPECT_EQ(in.size(), 2);
}

TEST(InputReadCStr, ReadsWordsSeparatedByABlank) {
  ozm_CharBufferInput in("method toe-in", -1);
  char word[32];
  EXPECT_EQ(in.read_c_str(word, 32, " "), 6);
  EXPECT_STREQ(word, "method");
  EXPECT_FALSE(in.isEndOfInput());
  // The blank is neither counted in the first result (6, not 7) nor left in front of the second
  // word.
  EXPECT_EQ(in.read_c_str(word, 32, " "), 6);
  EXPECT_STREQ(word, "toe-in");
  EXPECT_TRUE(in.isEndOfInput());
  EXPECT_EQ(in.read_c_str(word, 32, " "), 0);
  EXPECT_STREQ(word, "");
}

struct RefCase {
  const char* text;
  std::string stored;
};
class InputReadStr : public ::testing::TestWithParam<RefCase> {};

// A known name or a number becomes its UTF-8 bytes: &#233; is 0xE9 and gives C3 A9. An unknown
// name stays as written. In "&lt&gt;" the second '&' ends the name "lt" and is lost, so "gt;"
// follows as plain text.
TEST_P(InputReadStr, ExpandsCharacterReferences) {
  ozm_CharBufferInput in(GetParam().text, -1);
  char buffer[64];
  int n = in.read_str(buffer, 64, nullptr);
  EXPECT_EQ(std::string(buffer, size_t(n)), GetParam().stored);
}

// A reference name's terminator is dropped whichever it was, even a '&'
// that would start the next reference.
INSTANTIATE_TEST_SUITE_P(Table, InputReadStr,
                         ::testing::Values(RefCase{"a&amp;b", "a&b"}, RefCase{"&bogus;x", "&bogus;x"},
                                           RefCase{"&;x", "&x"}, RefCase{"&amp x", "&x"}, RefCase{"a&bogus", "a&bogus"},
                                           RefCase{"&#233;", "\xC3\xA9"}, RefCase{"&AMP;", "&"},
                                           RefCase{"&#x20AC;!", "\xE2\x82\xAC!"}, RefCase{"a&", "a&"},
                                           RefCase{"&lt&gt;", "<gt;"}));

TEST(InputReadStr, StopsAfterMaxConsumedCharacters) {
  ozm_CharBufferInput in("abcdef", -1);
  char buffer[8];
  EXPECT_EQ(in.read_str(buffer, 4, nullptr), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

// The name is longer than the room left, so only its first five bytes arrive. The '#' in buffer[5]
// shows that read_str adds no NUL after a full count; callers must use the returned length.
TEST(InputReadStr, NeverStoresMoreThanMaxBytes) {
  ozm_CharBufferInput in("&averylongname;tail", -1);
  char buffer[6] = {'#', '#', '#', '#', '#', '#'};
  EXPECT_EQ(in.read_str(buffer, 5, nullptr), 5);
  EXPECT_EQ(std::string(buffer, 5), "&aver");
  EXPECT_EQ(buffer[5], '#');
}

TEST(InputPeekStr, RestoresThePosition) {
  ozm_CharBufferInput in("word rest", -1);
  char buffer[16];
  // The peek forms return 1 for success, not the length; the read after it returns 4.
  EXPECT_EQ(in.peek_c_str(buffer, 16, " "), 1);
  EXPECT_STREQ(buffer, "word");
  EXPECT_EQ(in.read_c_str(buffer, 16, " "), 4);
  EXPECT_STREQ(buffer, "word");
  EXPECT_EQ(in.peek_str(buffer, 16, " "), 1);
  EXPECT_EQ(in.read_c_str(buffer, 16, " "), 4);
  EXPECT_STREQ(buffer, "rest");
  EXPECT_EQ(in.peek_c_str(buffer, 16, " "), 0);
}

// Leading blanks are gone even when the token is not consumed: the rest is then "abc123", without
// the two blanks. The blanks are not counted in the result either.
TEST(InputGetToken, ConsumeDecidesWhereTheInputStands) {
  char token[16];
  char rest[16];
  ozm_CharBufferInput kept("  abc123", -1);
  EXPECT_EQ(kept.getToken(token, 16, ozm_Input::CLASS_LETTER, 0, false), 3);
  EXPECT_STREQ(token, "abc");
  kept.read_c_str(rest, 16, nullptr);
  EXPECT_STREQ(rest, "abc123");

  ozm_CharBufferInput consumed("  abc123", -1);
  EXPECT_EQ(consumed.getToken(token, 16, ozm_Input::CLASS_LETTER, 0, true), 3);
  consumed.read_c_str(rest, 16, nullptr);
  EXPECT_STREQ(rest, "123");
}

// The size includes the NUL, so 4 leaves room for three letters.
TEST(InputGetToken, SizeLimitsTheToken) {
  ozm_CharBufferInput in("abcdef", -1);
  char token[4];
  EXPECT_EQ(in.getToken(token, 4, ozm_Input::CLASS_LETTER, 0, true), 3);
  EXPECT_STREQ(token, "abc");
}

TEST(InputGetToken, TerminatorClassEndsTheTokenAndBlanksAfterItAreSkipped) {
  ozm_CharBufferInput in("x_1 , y", -1);
  char token[16];
  uint32_t word = ozm_Input::CLASS_LETTER | ozm_Input::CLASS_DIGIT | ozm_Input::CLASS_UNDERSCORE;
  EXPECT_EQ(in.getToken(token, 16, word, ozm_Input::CLASS_COMMA, true), 3);
  EXPECT_STREQ(token, "x_1");
  char c;
  EXPECT_EQ(in.peek(c), 1);
  EXPECT_EQ(c, ',');
  // The blank ends this token although CLASS_ANY is accepted, so the terminator class takes
  // precedence.
  EXPECT_EQ(in.getToken(token, 16, ozm_Input::CLASS_ANY, ozm_Input::CLASS_BLANK, true), 1);
  EXPECT_STREQ(token, ",");
}

TEST(InputGetToken, EndOfInputGivesAnEmptyToken) {
  ozm_CharBufferInput in("   ", -1);
  // The old content shows that an empty token is still written to the buffer.
  char token[8] = "junk";
  EXPECT_EQ(in.getToken(token, 8, ozm_Input::CLASS_ANY, 0, true), 0);
  EXPECT_STREQ(token, "");
}

// The third character differs, which records error 1004 with the expected token as object name.
// From then on each call returns 0 although " rest" is still unread; only the counts are checked,
// as the outputs hold nothing to rely on.
TEST(InputSkipToken, MismatchSetsSyntaxErrorAndStopsEverything) {
  ozm_CharBufferInput in("enx rest", -1);
  EXPECT_EQ(in.skipToken("end"), 0);
  EXPECT_EQ(in.getErrorState().getCode(), 1004);
  EXPECT_STREQ(in.getErrorState().getMessage(), "expected token");
  EXPECT_STREQ(in.getErrorState().getObjectName(), "end");
  char c;
  char buffer[8];
  int32_t value;
  EXPECT_EQ(in.read(c), 0);
  EXPECT_EQ(in.read_c_str(buffer, 8, nullptr), 0);
  EXPECT_EQ(in.skipSpaces(), 0);
  EXPECT_EQ(in.read(value), 0);
}

TEST(InputSkipToken, EndOfInputInsideTheTokenIsAnError) {
  ozm_CharBufferInput in("en", -1);
  EXPECT_EQ(in.skipToken("end"), 0);
  EXPECT_EQ(in.getErrorState().getCode(), 1004);
}

TEST(InputSkipToken, MatchingTextIsConsumed) {
  ozm_CharBufferInput in("begin{", -1);
  // Success is 1, not the five characters passed over.
  EXPECT_EQ(in.skipToken("begin"), 1);
  char c;
  in.read(c);
  EXPECT_EQ(c, '{');
}

TEST(InputSkip, CharactersAndNotCharactersStopAtNul) {
  const char text[] = {' ', ' ', 'a', 'b', ';', '\0', 'z'};
  ozm_CharBufferInput in(text, 7);
  EXPECT_EQ(in.skipSpaces(), 2);
  // The stop at the NUL comes later, at the fourth skip: the NUL is not in ";" and yet ends the
  // run, so 'z' is not reached.
  EXPECT_EQ(in.skipNotCharacters(";"), 2);
  EXPECT_EQ(in.skipCharacters(";"), 1);
  EXPECT_EQ(in.skipNotCharacters(";"), 0);  // the NUL is not consumed
  char c;
  EXPECT_EQ(in.peek(c), 1);
  EXPECT_EQ(c, '\0');
}

TEST(InputNumbers, IntCountsBlanksAndStopsBeforeTheEnd) {
  ozm_CharBufferInput in("  -42x", -1);
  int32_t v = 1;
  // Two blanks and the three characters of "-42" make 5.
  EXPECT_EQ(in.read(v), 5);
  EXPECT_EQ(v, -42);
  char c;
  in.peek(c);
  EXPECT_EQ(c, 'x');
}

TEST(InputNumbers, UnsignedRefusesMinus) {
  ozm_CharBufferInput in("-5", -1);
  uint32_t v = 9;
  EXPECT_EQ(in.read(v), 0);
  // The output is overwritten with 0 even though nothing was read, so a caller's default does not
  // survive.
  EXPECT_EQ(v, 0u);
}

TEST(InputNumbers, FloatTakesExponentOnlyWhenADigitFollows) {
  ozm_CharBufferInput a("1.5e3", -1);
  float f = 0;
  EXPECT_EQ(a.read(f), 5);
  EXPECT_FLOAT_EQ(f, 1500.0f);
  ozm_CharBufferInput b("2e", -1);
  // Without a digit behind it the 'e' is no exponent and stays in the input.
  EXPECT_EQ(b.read(f), 1);
  EXPECT_FLOAT_EQ(f, 2.0f);
  char c;
  EXPECT_EQ(b.peek(c), 1);
  EXPECT_EQ(c, 'e');
  ozm_CharBufferInput d("-1.25e-2,", -1);
  EXPECT_EQ(d.read(f), 8);
  EXPECT_FLOAT_EQ(f, -0.0125f);
}

TEST(InputNumbers, CopyNumberConsumesATerminatingNul) {
  const char text[] = {'7', '\0', '8'};
  ozm_CharBufferInput in(text, 3);
  char buffer[8];
  // The digit and the NUL are both counted, but the NUL only ends the text in the buffer.
  EXPECT_EQ(in.copyNumber(buffer, 7, ozm_Input::NUMBER_SIGNED), 2);
  EXPECT_STREQ(buffer, "7");
  char c;
  in.read(c);
  EXPECT_EQ(c, '8');
}

TEST(InputNumbers, CopyNumberStopsAtItsLength) {
  ozm_CharBufferInput in("123456", -1);
  char buffer[8];
  // Here the length counts digits without the NUL, unlike the size given to getToken, so the
  // buffer needs one byte more than the length.
  EXPECT_EQ(in.copyNumber(buffer, 3, ozm_Input::NUMBER_UNSIGNED), 3);
  EXPECT_STREQ(buffer, "123");
}

TEST(InputEmpty, DefaultInputHasNothingToRead) {
  ozm_CharBufferInput in;
  char c;
  EXPECT_EQ(in.read(c), 0);
  EXPECT_TRUE(in.isEndOfInput());
  EXPECT_EQ(in.readMore(), 0);
}

}  // namespace
