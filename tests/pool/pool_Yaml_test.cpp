// The YAML tree, reader and writer: documents read from text, trees written
// and read back, malformed text.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "pool_Yaml.h"

namespace pool {
namespace {

YamlNode read(const std::string& text) { return loadYamlText(text.data(), text.size(), "test"); }

// Uses EXPECT and not ASSERT because the function returns a value; after a failed save the caller
// still gets whatever bytes were written.
std::string write(const YamlNode& root) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(saveYamlDocument(bytes, root), 1);
  return std::string(bytes.begin(), bytes.end());
}

// makeScalar also accepts a float, which it prints with six decimals; the std::string selects the
// version that keeps the text as given.
YamlNode scalar(const char* text) { return YamlNode::makeScalar(std::string(text)); }

YamlNode sequence(std::vector<YamlNode> items) {
  YamlNode node;
  node.type = YamlNode::Sequence;
  node.list = std::move(items);
  return node;
}

// The type is not set because a default node is already an empty mapping, the same value the
// malformed cases expect.
YamlNode mapping(std::vector<std::pair<const char*, YamlNode>> children) {
  YamlNode node;
  for (auto& [key, child] : children) node.set(key, child);
  return node;
}

// Values live in map and the document order in keys. Both are filled by hand because set leaves
// keys alone. A repeated key is listed twice in keys but has one value in map.
YamlNode orderedMapping(std::vector<std::pair<const char*, YamlNode>> children) {
  YamlNode node;
  node.type = YamlNode::OrderedMapping;
  for (auto& [key, child] : children) {
    node.map[key] = child;
    node.keys.push_back(key);
  }
  return node;
}

struct ReadCase {
  const char* name;
  const char* text;
  YamlNode expected;
};

// Lets the test framework print a case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }

class YamlRead : public testing::TestWithParam<ReadCase> {};

TEST_P(YamlRead, GivesTheTree) { EXPECT_TRUE(read(GetParam().text) == GetParam().expected) << GetParam().text; }

// An error anywhere discards the whole tree, even a good document before it. An alias is skipped,
// so the next event fills its place: in "b: *x, c: 2" the scalar c becomes the value of b, and 2
// becomes a key with an empty value.
INSTANTIATE_TEST_SUITE_P(Table, YamlRead,
                         testing::Values(
                             ReadCase{"FlowForms", "a: 1\nb: [x, {c: d}]\n",
                                      mapping({{"a", scalar("1")},
                                               {"b", sequence({scalar("x"), mapping({{"c", scalar("d")}})})}})},
                             ReadCase{
                                 "BlockForms", "a:\n  b: 2\n  c:\n    - p\n    - q: r\n",
                                 mapping({{"a",
                                           mapping({{"b", scalar("2")},
                                                    {"c", sequence({scalar("p"), mapping({{"q", scalar("r")}})})}})}})},
                             ReadCase{"OrderedMappingKeepsDocumentOrder", "o: !!omap\n  - z: 1\n  - a: 2\n",
                                      mapping({{"o", orderedMapping({{"z", scalar("1")}, {"a", scalar("2")}})}})},
                             ReadCase{
                                 "OrderedMappingRepeatedKeyListedTwiceLaterValue", "o: !!omap [k: 1, j: 2, k: 3]\n",
                                 [] {
                                   YamlNode o = orderedMapping({{"k", scalar("1")}, {"j", scalar("2")}});
                                   // Builds what "k: 1, j: 2, k: 3" should give: the later value
                                   // replaces the earlier one in map, while keys becomes k, j, k.
                                   // Both places of k therefore show 3.
                                   o.map["k"] = scalar("3");
                                   o.keys.push_back("k");
                                   return mapping({{"o", o}});
                                 }()},
                             ReadCase{"OtherTagsAreIgnored", "s: !!set [a]\nn: !!str 5\n",
                                      mapping({{"s", sequence({scalar("a")})}, {"n", scalar("5")}})},
                             ReadCase{"DuplicateKeyKeepsTheSecondValue", "a: 1\nb: 2\na: 3\n",
                                      mapping({{"a", scalar("3")}, {"b", scalar("2")}})},
                             ReadCase{"NestedSequences", "l: [[1, 2], [], {}]\n",
                                      mapping({{"l", sequence({sequence({scalar("1"), scalar("2")}), sequence({}),
                                                               mapping({})})}})},
                             ReadCase{"EmptyValueIsAnEmptyScalar", "a:\nb: ''\n",
                                      mapping({{"a", scalar("")}, {"b", scalar("")}})},
                             ReadCase{"LastTopLevelMappingWins", "a: 1\n---\nb: 2\n", mapping({{"b", scalar("2")}})},
                             ReadCase{"NoMappingGivesAnEmptyMapping", "just text\n", YamlNode()},
                             ReadCase{"EmptyTextGivesAnEmptyMapping", "", YamlNode()},
                             ReadCase{"AliasIsSkippedAndTheNextEventTakesItsPlace", "a: &x 1\nb: *x\nc: 2\n",
                                      mapping({{"a", scalar("1")}, {"b", scalar("c")}, {"2", YamlNode()}})},
                             ReadCase{"AliasBeforeTheMappingEndLeavesAnEmptyValue", "m: {a: &x 1, b: *x}\nc: 2\n",
                                      mapping({{"m", mapping({{"a", scalar("1")}, {"b", YamlNode()}})},
                                               {"c", scalar("2")}})},
                             ReadCase{"UnclosedFlowSequence", "a: [1, 2\n", YamlNode()},
                             ReadCase{"BadIndentation", "a:\n  b: 1\n c: 2\n", YamlNode()},
                             ReadCase{"TabIndentation", "a:\n\tb: 1\n", YamlNode()},
                             ReadCase{"UnclosedQuote", "a: 'open\n", YamlNode()},
                             ReadCase{"ErrorAfterAGoodDocument", "a: 1\n---\n{b: \n", YamlNode()},
                             ReadCase{"UnknownAliasAtTheEndLeavesAnEmptyValue", "a: *nowhere\n",
                                      mapping({{"a", YamlNode()}})}),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(YamlRead, NestingDeeperThanTheLimitIsRefused) {
  std::string deep = "a: ";
  for (int i = 0; i < kYamlMaxDepth + 5; ++i) deep += "[";
  // The brackets are balanced, so the text is valid YAML and only its depth, five beyond the
  // limit, can be the reason it is refused.
  for (int i = 0; i < kYamlMaxDepth + 5; ++i) deep += "]";
  deep += "\n";
  EXPECT_TRUE(read(deep) == YamlNode());
  std::string shallow = "a: [[[x]]]\n";
  // Three levels are well formed and must still be read down to the innermost scalar.
  EXPECT_EQ(read(shallow)["a"].list[0].list[0].list[0].value, "x");
}

// A provider that hands out a few bytes a call: the reader must continue
// each read where the previous stopped.
class TrickleSource : public qv::IDataProvider {
 public:
  explicit TrickleSource(std::string text) : m_text(std::move(text)) {}
  // Hands out the smallest of what was asked, 3 bytes and what is left, then moves on by that
  // amount. At the end nothing is left and it returns 0, which tells the reader to stop.
  int32_t read(void* buffer, int32_t length) override {
    int32_t count = std::min<int32_t>({length, 3, static_cast<int32_t>(m_text.size() - m_at)});
    std::memcpy(buffer, m_text.data() + m_at, static_cast<size_t>(count));
    m_at += static_cast<size_t>(count);
    ++reads;
    return count;
  }
  // The full length of the text, not the part still unread.
  int64_t size() override { return static_cast<int64_t>(m_text.size()); }
  int reads = 0;

 private:
  std::string m_text;
  size_t m_at = 0;
};

TEST(YamlRead, TextInManySmallReadsIsReadInOrder) {
  std::string text = "settings:\n  lang: ru\n  list: [alpha, beta, gamma]\n";
  TrickleSource source(text);
  YamlNode root = loadYamlDocument(source, "trickle");
  // The text has 50 bytes, so at 3 a call at least 17 reads are needed. This shows that the reader
  // really looped instead of being served at once.
  EXPECT_GT(source.reads, 10);
  EXPECT_TRUE(root == read(text));
  EXPECT_EQ(root["settings"]["lang"].value, "ru");
}

TEST(YamlDataSource, ReadsContinueAndStopAtTheEnd) {
  const char bytes[] = "abcdefg";
  // The array has 8 bytes with its terminating zero; the 7 leaves that zero out of the data.
  DataSource source(bytes, 7);
  char buffer[8] = {};
  EXPECT_EQ(source.size(), 7);
  EXPECT_EQ(source.read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // Ten bytes are asked for but only four remain after the first three, so the count returned is
  // what the caller must go by.
  EXPECT_EQ(source.read(buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), "defg");
  EXPECT_EQ(source.read(buffer, 10), 0);
  // A negative length is answered with 0, the same as the end of the data.
  EXPECT_EQ(source.read(buffer, -1), 0);
}

TEST(YamlNode, MissingKeyThrowsMapAt) {
  YamlNode root = read("a: 1\n");
  EXPECT_TRUE(root.has_key("a"));
  EXPECT_FALSE(root.has_key("b"));
  // The message is checked as well as the type, which EXPECT_THROW alone cannot do.
  try {
    (void)root["b"];
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "map::at");
  }
  // A const reference selects the const operator[], which must throw too and never insert the
  // missing key.
  const YamlNode& constant = root;
  EXPECT_THROW((void)constant["b"], std::out_of_range);
}

// The format is fixed at six decimals: 1e6 is written out in full without an exponent, and a third
// is cut to 0.333333.
TEST(YamlNode, MakeScalarPrintsSixDecimals) {
  struct Case {
    float x;
    const char* text;
  } cases[] = {{0.5f, "0.500000"},
               {0.0f, "0.000000"},
               {-2.25f, "-2.250000"},
               {1e6f, "1000000.000000"},
               {1.0f / 3.0f, "0.333333"}};
  for (const Case& c : cases) {
    YamlNode node = YamlNode::makeScalar(c.x);
    EXPECT_EQ(node.type, YamlNode::Scalar);
    EXPECT_EQ(node.value, c.text) << c.x;
  }
}

TEST(YamlNode, SetCopiesTheWholeNodeAndLeavesKeys) {
  YamlNode root;
  YamlNode child = orderedMapping({{"z", scalar("1")}});
  root.set("c", child);
  // Changing the original after set must not reach the stored node, or its keys would now have two
  // entries.
  child.keys.push_back("changed later");
  EXPECT_EQ(root["c"].keys, std::vector<std::string>{"z"});
  EXPECT_TRUE(root.keys.empty());
  // The new value lies inside the node being replaced, so set must have its copy before the old c
  // is destroyed.
  root.set("c", root["c"]["z"]);
  EXPECT_EQ(root["c"].value, "1");
  EXPECT_EQ(root["c"].type, YamlNode::Scalar);
}

TEST(YamlWrite, SortsKeysAndMarksTheDocument) {
  YamlNode root;
  root.set("zeta", scalar("1"));
  // Inserted after zeta but expected before it in the text, so the order comes from sorting and
  // not from insertion.
  root.set("alpha", scalar("2"));
  std::string text = write(root);
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // text begins with the marker.
  EXPECT_EQ(text.rfind("---", 0), 0u) << text;
  EXPECT_NE(text.find("...\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 4), "...\n") << text;
  size_t alpha = text.find("alpha: 2");
  size_t zeta = text.find("zeta: 1");
  // Both positions are asserted before they are compared, because a missing key gives npos, the
  // largest value, and could satisfy the comparison by chance.
  ASSERT_NE(alpha, std::string::npos) << text;
  ASSERT_NE(zeta, std::string::npos) << text;
  EXPECT_LT(alpha, zeta);
}

TEST(YamlWrite, EmptyCollectionsAndTextThatNeedsQuotesReadBack) {
  YamlNode root = mapping(
      {{"empty_list", sequence({})}, {"empty_map", YamlNode()}, {"empty_text", scalar("")}, {"colon", scalar("a: b")}});
  std::string text = write(root);
  // The explicit brackets keep the kind of an empty collection; with nothing after the colon, it
  // would read back as an empty scalar.
  EXPECT_NE(text.find("empty_list: []"), std::string::npos) << text;
  EXPECT_NE(text.find("empty_map: {}"), std::string::npos) << text;
  // Without the quotes the inner colon would be taken as YAML syntax and not as part of the value.
  EXPECT_NE(text.find("colon: 'a: b'"), std::string::npos) << text;
  EXPECT_TRUE(read(text) == root) << text;
}

class YamlRoundTrip : public testing::TestWithParam<const char*> {};

// Trees are compared, not texts, since sorting and quoting may change the text without changing
// what it means.
TEST_P(YamlRoundTrip, WrittenTreeReadsBackEqual) {
  YamlNode tree = read(GetParam());
  std::string text = write(tree);
  EXPECT_TRUE(read(text) == tree) << text;
}

// The omap repeats z, so its node has z, a, z in keys but a single value, 3. To compare equal
// after the round trip, the writer must emit the key in both places.
INSTANTIATE_TEST_SUITE_P(Table, YamlRoundTrip,
                         testing::Values("a: 1\n", "settings:\n  lang: ru\n",
                                         "b: [x, {c: d}, [1, [2, []]]]\nq: \"quoted # text\"\n",
                                         "o: !!omap [z: 1, a: 2, z: 3]\nn: {deep: {er: [{x: y}]}}\n",
                                         "unicode: \"\\u00e9t\\u00e9\"\nmulti: \"line\\nbreak\"\n"));

}  // namespace
}  // namespace pool
