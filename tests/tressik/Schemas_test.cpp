// The configuration and save schemas as the data files and the program's
// readers know them: field numbers, labels, types and defaults, and what
// each format accepts.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cheats.pb.h"
#include "l10n.pb.h"
#include "menu.pb.h"
#include "physics.pb.h"
#include "scores.pb.h"
#include "settings.pb.h"
#include "shadow.pb.h"
#include "simple_config.pb.h"
#include "stadium.pb.h"

namespace {

using google::protobuf::FieldDescriptor;

constexpr auto kOpt = FieldDescriptor::LABEL_OPTIONAL;
constexpr auto kReq = FieldDescriptor::LABEL_REQUIRED;
constexpr auto kRep = FieldDescriptor::LABEL_REPEATED;

struct FieldRow {
  const char* message;
  const char* field;
  int number;
  FieldDescriptor::Label label;
  // The declared type's name: a scalar type ("float") or a message or enum
  // type's full name.
  const char* type;
  // The declared default as text; nullptr when the schema declares none.
  const char* declaredDefault;
};

// googletest finds this overload through the namespace of FieldRow, so the two must stay together.
// Without it a failing row would be shown as raw bytes instead of, for example,
// "physics.Physics.mass".
void PrintTo(const FieldRow& r, std::ostream* os) { *os << r.message << "." << r.field; }

// The message and enum checks come first because type_name() answers just "message" or "enum" for
// such fields. "mass" gives "float", while "damping" gives "physics.Damping".
std::string typeName(const FieldDescriptor& f) {
  if (f.message_type()) return f.message_type()->full_name();
  if (f.enum_type()) return f.enum_type()->full_name();
  return f.type_name();
}

// Switches on the C++ type because each default_value accessor may be called just for its own
// type; protobuf treats a mismatch as a fatal error. Bytes fields share the string case. The
// results must match the spelling used in the tables, since texts are compared.
std::string defaultText(const FieldDescriptor& f) {
  char text[64];
  switch (f.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(f.default_value_int32());
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(f.default_value_uint32());
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(f.default_value_int64());
    case FieldDescriptor::CPPTYPE_FLOAT:
      // "%g" turns 0.0f into "0", as the tables write it; std::to_string would give "0.000000" and
      // fail those rows.
      std::snprintf(text, sizeof text, "%g", double(f.default_value_float()));
      return text;
    case FieldDescriptor::CPPTYPE_BOOL: return f.default_value_bool() ? "true" : "false";
    case FieldDescriptor::CPPTYPE_STRING: return f.default_value_string();
    case FieldDescriptor::CPPTYPE_ENUM: return f.default_value_enum()->name();
    // Reached by message fields, which cannot declare a default, and also by double and uint64
    // fields. A row that declares a default of one of those two types needs its own case above.
    default: return "";
  }
}

class SchemaField : public ::testing::TestWithParam<FieldRow> {};

TEST_P(SchemaField, HasItsNumberLabelTypeAndDefault) {
  const FieldRow& r = GetParam();
  // The pool finds a message by its full dotted name, nested ones included. An unknown name gives
  // null, hence the fatal assertions before the pointers are used.
  const auto* message = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(r.message);
  ASSERT_NE(message, nullptr) << r.message;
  const FieldDescriptor* field = message->FindFieldByName(r.field);
  ASSERT_NE(field, nullptr) << r.field;
  EXPECT_EQ(field->number(), r.number);
  EXPECT_EQ(field->label(), r.label);
  EXPECT_EQ(typeName(*field), r.type);
  // An undeclared default still reads as zero or empty, so the value alone cannot tell the two
  // apart. "menu.config.Vec3.x" declares 0 and "shadow.config.Shadow.strenght" declares nothing,
  // though both read as 0.
  EXPECT_EQ(field->has_default_value(), r.declaredDefault != nullptr);
  if (r.declaredDefault) EXPECT_EQ(defaultText(*field), r.declaredDefault);
  // An unpacked number list is written with one tag for each element. Readers accept both forms,
  // as the config_packed_integers case shows, so a switch to packed would change the saved bytes
  // without failing a parse.
  if (field->is_repeated()) EXPECT_FALSE(field->is_packed());
}

// The prefix becomes part of the test names, so the three tables for SchemaField need different
// ones. The color default 4294967295 has all 32 bits set, which fits because the field is
// unsigned.
INSTANTIATE_TEST_SUITE_P(
    Menu, SchemaField,
    ::testing::Values(FieldRow{"menu.config.Vec3", "x", 1, kOpt, "float", "0"},
                      FieldRow{"menu.config.Vec3", "y", 2, kOpt, "float", "0"},
                      FieldRow{"menu.config.Vec3", "z", 3, kOpt, "float", "0"},
                      FieldRow{"menu.config.Label", "text_size", 1, kReq, "menu.config.Vec3", nullptr},
                      FieldRow{"menu.config.Label", "text", 2, kOpt, "string", nullptr},
                      FieldRow{"menu.config.Label", "align", 3, kOpt, "int32", "0"},
                      FieldRow{"menu.config.Label", "color", 4, kOpt, "uint32", "4294967295"},
                      FieldRow{"menu.config.Button", "label", 1, kOpt, "menu.config.Label", nullptr},
                      FieldRow{"menu.config.Button", "animated_node", 2, kRep, "string", nullptr},
                      FieldRow{"menu.config.TextField", "label", 1, kReq, "menu.config.Label", nullptr},
                      FieldRow{"menu.config.ControlReference", "type", 1, kReq, "menu.config.ControlType", nullptr},
                      FieldRow{"menu.config.ControlReference", "id", 2, kReq, "int32", nullptr},
                      FieldRow{"menu.config.NameIDPair", "name", 1, kReq, "string", nullptr},
                      FieldRow{"menu.config.NameIDPair", "ref_id", 2, kReq, "int32", nullptr},
                      FieldRow{"menu.config.CameraTransition", "transition_time", 1, kOpt, "float", "0"},
                      FieldRow{"menu.config.Menu", "button", 1, kRep, "menu.config.Button", nullptr},
                      FieldRow{"menu.config.Menu", "text_field", 2, kRep, "menu.config.TextField", nullptr},
                      FieldRow{"menu.config.Menu", "control_reference", 3, kRep, "menu.config.ControlReference",
                               nullptr},
                      FieldRow{"menu.config.Menu", "name2controlref", 4, kRep, "menu.config.NameIDPair", nullptr}));

// "strenght" and "dont_loose_balls" are the names the schemas declare. Text files are matched by
// field name, so changing the spelling would make existing text files unreadable, while binary
// files hold field numbers and would not notice.
INSTANTIATE_TEST_SUITE_P(
    Gameplay, SchemaField,
    ::testing::Values(
        FieldRow{"physics.Vec3", "x", 1, kOpt, "float", "0"}, FieldRow{"physics.Vec3", "y", 2, kOpt, "float", "0"},
        FieldRow{"physics.Vec3", "z", 3, kOpt, "float", "0"},
        FieldRow{"physics.Impulses", "central", 1, kReq, "physics.Vec3", nullptr},
        FieldRow{"physics.Impulses", "torque", 2, kReq, "physics.Vec3", nullptr},
        FieldRow{"physics.Damping", "linear", 1, kOpt, "float", "0"},
        FieldRow{"physics.Damping", "angular", 2, kOpt, "float", "0"},
        FieldRow{"physics.Physics", "mass", 1, kReq, "float", nullptr},
        FieldRow{"physics.Physics", "friction", 2, kOpt, "float", "0"},
        FieldRow{"physics.Physics", "rolling_friction", 3, kOpt, "float", "0"},
        FieldRow{"physics.Physics", "restitution", 4, kOpt, "float", "0"},
        FieldRow{"physics.Physics", "damping", 5, kOpt, "physics.Damping", nullptr},
        FieldRow{"physics.Ball", "physics", 1, kReq, "physics.Physics", nullptr},
        FieldRow{"shadow.config.DepthBias", "factor", 1, kOpt, "float", "0"},
        FieldRow{"shadow.config.DepthBias", "units", 2, kOpt, "float", "0"},
        FieldRow{"shadow.config.Decal", "depth_bias", 1, kOpt, "shadow.config.DepthBias", nullptr},
        FieldRow{"shadow.config.Shadow", "decal", 1, kOpt, "shadow.config.Decal", nullptr},
        FieldRow{"shadow.config.Shadow", "strenght", 2, kOpt, "float", nullptr},
        FieldRow{"shadow.config.Shadow", "dissolve_height", 3, kOpt, "float", nullptr},
        FieldRow{"shadow.config.Shadow", "size_on_dissolve_height", 4, kOpt, "float", nullptr},
        FieldRow{"shadow.config.Shadow", "size_on_ground", 5, kOpt, "float", nullptr},
        FieldRow{"shadow.config.Shadow", "dissolve_camera_distance_start", 6, kOpt, "float", nullptr},
        FieldRow{"shadow.config.Shadow", "dissolve_camera_distance_finish", 7, kOpt, "float", nullptr},
        FieldRow{"stadium.config.Stadium.Field.Visual", "texture_mipmap_lodbias", 1, kOpt, "float", nullptr},
        FieldRow{"stadium.config.Stadium.Field", "visual", 1, kOpt, "stadium.config.Stadium.Field.Visual", nullptr},
        FieldRow{"stadium.config.Stadium", "field", 1, kOpt, "stadium.config.Stadium.Field", nullptr},
        FieldRow{"cheats.Cheats", "dont_loose_balls", 1, kOpt, "bool", "false"}));

// The "format" row expects bytes where "name" expects string. Both are a std::string in C++, so
// the type column is what keeps them apart. The rows of scores.Player start with game_mode,
// although its number is 4.
INSTANTIATE_TEST_SUITE_P(
    KeyValueTextsSettingsScores, SchemaField,
    ::testing::Values(FieldRow{"simple_config.ConfigValue", "type", 1, kReq, "simple_config.ValueType", nullptr},
                      FieldRow{"simple_config.ConfigValue", "id", 2, kReq, "int32", nullptr},
                      FieldRow{"simple_config.ConfigValue", "id_for_name", 3, kReq, "int32", nullptr},
                      FieldRow{"simple_config.ListOfFloat", "item", 1, kRep, "float", nullptr},
                      FieldRow{"simple_config.Config", "name", 1, kRep, "string", nullptr},
                      FieldRow{"simple_config.Config", "integer", 2, kRep, "int32", nullptr},
                      FieldRow{"simple_config.Config", "floating_point", 3, kRep, "float", nullptr},
                      FieldRow{"simple_config.Config", "str", 4, kRep, "string", nullptr},
                      FieldRow{"simple_config.Config", "list_of_float", 5, kRep, "simple_config.ListOfFloat", nullptr},
                      FieldRow{"simple_config.Config", "value", 6, kRep, "simple_config.ConfigValue", nullptr},
                      FieldRow{"l10n.NameFormat", "name", 1, kReq, "string", nullptr},
                      FieldRow{"l10n.NameFormat", "format", 2, kReq, "bytes", nullptr},
                      FieldRow{"l10n.Language", "str", 1, kRep, "l10n.NameFormat", nullptr},
                      FieldRow{"settings.Settings", "first_run", 1, kOpt, "bool", "true"},
                      FieldRow{"settings.Settings", "language", 2, kOpt, "string", nullptr},
                      FieldRow{"scores.GameModeScore", "today_best", 1, kOpt, "int32", nullptr},
                      FieldRow{"scores.GameModeScore", "today_best_time", 2, kOpt, "int64", nullptr},
                      FieldRow{"scores.GameModeScore", "personal_best", 3, kOpt, "int32", nullptr},
                      FieldRow{"scores.GameModeAndGameModeScore", "game_mode", 1, kReq, "int32", nullptr},
                      FieldRow{"scores.GameModeAndGameModeScore", "score", 2, kOpt, "scores.GameModeScore", nullptr},
                      FieldRow{"scores.Player", "game_mode", 4, kRep, "scores.GameModeAndGameModeScore", nullptr},
                      FieldRow{"scores.Player", "today_best", 1, kOpt, "int32", nullptr},
                      FieldRow{"scores.Player", "today_best_time", 2, kOpt, "int64", nullptr},
                      FieldRow{"scores.Player", "personal_best", 3, kOpt, "int32", nullptr}));

// Binary files store the numbers and text files can use the names, so a change to either affects
// existing files. The constants are generated ones: a renamed value stops the build, a renumbered
// one fails the test.
TEST(SchemaEnums, ValuesAndNumbers) {
  EXPECT_EQ(menu::config::HCENTER, 1);
  EXPECT_EQ(menu::config::VCENTER, 2);
  EXPECT_EQ(menu::config::UNDEFINED, 0);
  EXPECT_EQ(menu::config::BUTTON, 1);
  EXPECT_EQ(menu::config::TEXT_FIELD, 2);
  EXPECT_EQ(simple_config::ValueType_integer, 0);
  EXPECT_EQ(simple_config::ValueType_list_of_float, 1);
  EXPECT_EQ(simple_config::ValueType_str, 2);
  EXPECT_EQ(simple_config::ValueType_floating_point, 4);
  // The numbers of ValueType have a gap: 2 and 4 exist, 3 does not. The two config_wire_value_type
  // cases show what that means for a binary file.
  EXPECT_FALSE(simple_config::ValueType_IsValid(3));
  EXPECT_FALSE(menu::config::ControlType_IsValid(3));
  // Label.align is declared int32, so the enum does not limit it: the menu_full_text case stores
  // 3, which is HCENTER and VCENTER added together.
  EXPECT_TRUE(menu::config::Align_IsValid(2));
  // Each field of scores::Player in declaration order: game_mode first.
  EXPECT_EQ(scores::Player::descriptor()->field(0)->name(), "game_mode");
}

// One parse of one file content: which message, which format, and whether
// it parses.
struct ParseCase {
  // Becomes the last part of the test name, so it may hold just letters, digits and underscores
  // and must not repeat within the table.
  const char* name;
  // A factory instead of a ready message: googletest copies its parameters, and a unique_ptr
  // member would make the struct impossible to copy.
  std::unique_ptr<google::protobuf::Message> (*make)();
  bool text;
  // A std::string carries its own length, which wire content needs because it may hold zero bytes;
  // a C string would end at the first one.
  std::string content;
  bool parses;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

template <typename M>
std::unique_ptr<google::protobuf::Message> make() {
  return std::make_unique<M>();
}

// Both parsers clear the message first and return false when a required field is missing, in
// nested messages too. The text parser also refuses field names it does not know, whereas the wire
// parser sets unknown numbers aside and goes on.
bool parse(const ParseCase& c, google::protobuf::Message& m) {
  if (c.text) return google::protobuf::TextFormat::ParseFromString(c.content, &m);
  return m.ParseFromString(c.content);
}

class SchemaParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SchemaParse, AcceptsOrRefusesTheWholeFile) {
  std::unique_ptr<google::protobuf::Message> message = GetParam().make();
  // protobuf reports a refused parse on stderr, which would clutter the output of the cases that
  // expect one. googletest allows one such capture at a time, so nothing between this call and
  // GetCapturedStderr may return early.
  testing::internal::CaptureStderr();
  const bool parsed = parse(GetParam(), *message);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(parsed, GetParam().parses);
}

// Takes ints because a value such as 0xff does not fit a signed char inside braces. push_back
// keeps zero bytes, which a string built from a C literal would lose.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(char(v));
  return s;
}

// In the wire cases a tag byte is the field number times 8 plus the wire type: 0x1a is 3 * 8 + 2,
// field 3 with a length, and 0x10 is 2 * 8 + 0, field 2 as a varint. A length byte must match what
// follows, so adding bytes to a nested message means raising it: language_bytes_not_utf8 says 7
// for three bytes of name and four of format. An empty Menu parses because its four fields are all
// repeated.
INSTANTIATE_TEST_SUITE_P(
    Files, SchemaParse,
    ::testing::Values(
        ParseCase{"menu_all_lists_empty", make<menu::config::Menu>, true, "", true},
        ParseCase{"menu_button_without_label", make<menu::config::Menu>, true, "button { animated_node: \"n\" }", true},
        ParseCase{"menu_label_without_text_size", make<menu::config::Menu>, true, "button { label { text: \"k\" } }",
                  false},
        ParseCase{"menu_text_field_without_label", make<menu::config::Menu>, true, "text_field { }", false},
        ParseCase{"menu_reference_without_type", make<menu::config::Menu>, true, "control_reference { id: 0 }", false},
        ParseCase{"menu_reference_without_id", make<menu::config::Menu>, true, "control_reference { type: BUTTON }",
                  false},
        ParseCase{"menu_pair_without_ref_id", make<menu::config::Menu>, true, "name2controlref { name: \"a\" }", false},
        ParseCase{"menu_pair_without_name", make<menu::config::Menu>, true, "name2controlref { ref_id: 0 }", false},
        ParseCase{"menu_full_text", make<menu::config::Menu>, true,
                  "button { label { text_size { x: 1 y: 1 z: 1 } text: \"about.back\" align: 3 } }\n"
                  "text_field { label { text_size { x: 2 } } }\n"
                  "control_reference { type: TEXT_FIELD id: 0 }\n"
                  "name2controlref { name: \"about.buttons.back\" ref_id: 0 }\n",
                  true},
        ParseCase{"menu_unknown_enum_name", make<menu::config::Menu>, true, "control_reference { type: SLIDER id: 0 }",
                  false},
        ParseCase{"menu_unknown_field_name", make<menu::config::Menu>, true, "buttons { }", false},
        // control_reference { type: 2 id: 0 } on the wire.
        ParseCase{"menu_wire_reference_type_2", make<menu::config::Menu>, false,
                  bytes({0x1a, 0x04, 0x08, 0x02, 0x10, 0x00}), true},
        // A type number the enum lacks goes to the unknown fields, so the
        // required type counts as missing.
        ParseCase{"menu_wire_reference_type_3", make<menu::config::Menu>, false,
                  bytes({0x1a, 0x04, 0x08, 0x03, 0x10, 0x00}), false},
        // Field 15 (varint) is unknown and ignored.
        ParseCase{"menu_wire_unknown_field", make<menu::config::Menu>, false, bytes({0x78, 0x05}), true},
        ParseCase{"ball_without_physics", make<physics::Ball>, true, "", false},
        ParseCase{"ball_without_mass", make<physics::Ball>, true, "physics { friction: 0.5 }", false},
        ParseCase{"ball_with_mass_only", make<physics::Ball>, true, "physics { mass: 0.43 }", true},
        ParseCase{"shadow_text_spelling", make<shadow::config::Shadow>, true, "strenght: 0.5", true},
        ParseCase{"shadow_corrected_spelling_is_unknown", make<shadow::config::Shadow>, true, "strength: 0.5", false},
        ParseCase{"cheats_text_spelling", make<cheats::Cheats>, true, "dont_loose_balls: true", true},
        ParseCase{"cheats_corrected_spelling_is_unknown", make<cheats::Cheats>, true, "dont_lose_balls: true", false},
        // value { type: 3 id: 0 id_for_name: 0 }.
        ParseCase{"config_wire_value_type_3", make<simple_config::Config>, false,
                  bytes({0x32, 0x06, 0x08, 0x03, 0x10, 0x00, 0x18, 0x00}), false},
        ParseCase{"config_wire_value_type_4", make<simple_config::Config>, false,
                  bytes({0x32, 0x06, 0x08, 0x04, 0x10, 0x00, 0x18, 0x00}), true},
        ParseCase{"config_value_without_id_for_name", make<simple_config::Config>, true,
                  "value { type: ValueType_integer id: 0 }", false},
        // integer 1 and 2, packed (field 2, length 2).
        ParseCase{"config_packed_integers", make<simple_config::Config>, false, bytes({0x12, 0x02, 0x01, 0x02}), true},
        ParseCase{"language_without_format", make<l10n::Language>, true, "str { name: \"k\" }", false},
        ParseCase{"language_bytes_not_utf8", make<l10n::Language>, false,
                  bytes({0x0a, 0x07, 0x0a, 0x01, 'k', 0x12, 0x02, 0xff, 0xfe}), true},
        ParseCase{"player_entry_without_game_mode", make<scores::Player>, false, bytes({0x22, 0x02, 0x10, 0x00}),
                  false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(SchemaDefaults, AbsentFieldsReadAsTheirDefaults) {
  menu::config::Button button;
  EXPECT_FALSE(button.has_label());
  // Reading an unset message field returns a shared default instance, so the chain needs no null
  // check and does not set the label. The missing required text_size does not matter here: that is
  // checked when parsing or serializing, not on reading.
  EXPECT_EQ(button.label().color(), 4294967295u);
  EXPECT_EQ(button.label().align(), 0);
  EXPECT_EQ(button.label().text(), "");
  EXPECT_EQ(button.label().text_size().x(), 0.0f);
  EXPECT_EQ(menu::config::CameraTransition().transition_time(), 0.0f);

  physics::Ball ball;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString("physics { mass: 0.43 }", &ball));
  // Exact comparison holds because the text "0.43" and the literal 0.43f round to the same float.
  EXPECT_EQ(ball.physics().mass(), 0.43f);
  EXPECT_EQ(ball.physics().friction(), 0.0f);
  EXPECT_EQ(ball.physics().rolling_friction(), 0.0f);
  EXPECT_EQ(ball.physics().restitution(), 0.0f);
  EXPECT_EQ(ball.physics().damping().linear(), 0.0f);
  EXPECT_EQ(ball.physics().damping().angular(), 0.0f);

  shadow::config::Shadow shadow;
  EXPECT_EQ(shadow.decal().depth_bias().factor(), 0.0f);
  EXPECT_EQ(shadow.decal().depth_bias().units(), 0.0f);
  EXPECT_FALSE(cheats::Cheats().dont_loose_balls());

  // A settings file without first_run reads as a first run.
  settings::Settings settings;
  // 0x12 is 2 * 8 + 2, the language field with a length, here 3 bytes. No byte stands for field 1,
  // so first_run takes its declared default, which is true rather than the usual false of a bool.
  ASSERT_TRUE(settings.ParseFromString(bytes({0x12, 0x03, 'e', 'n', 'g'})));
  EXPECT_TRUE(settings.first_run());
  EXPECT_EQ(settings.language(), "eng");
}

// The name is resolved while the text is parsed. In the output 0x08 0x02 is field 1 with the
// number of TEXT_FIELD, and 0x10 0x04 is the id.
TEST(SchemaWire, TextEnumNameIsStoredAsItsNumber) {
  menu::config::ControlReference reference;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString("type: TEXT_FIELD id: 4", &reference));
  EXPECT_EQ(reference.SerializeAsString(), bytes({0x08, 0x02, 0x10, 0x04}));
}

// 0x22 is 4 * 8 + 2, followed by a length of 2 and the entry itself, 0x08 0x01. game_mode is set
// because it is required; score stays unset and takes no bytes.
TEST(SchemaWire, PlayerEntriesAreFieldFour) {
  scores::Player player;
  player.add_game_mode()->set_game_mode(1);
  EXPECT_EQ(player.SerializeAsString(), bytes({0x22, 0x02, 0x08, 0x01}));
}

// Both spellings of the nested type must compile: the generated class Stadium_Field_Visual and its
// alias inside Stadium::Field. Part of this test is thus done by the compiler.
TEST(SchemaWire, StadiumNestedTypesAreNamedWithUnderscores) {
  stadium::config::Stadium stadium;
  stadium::config::Stadium_Field_Visual* visual = stadium.mutable_field()->mutable_visual();
  visual->set_texture_mipmap_lodbias(2.0f);
  stadium::config::Stadium::Field::Visual& same = *stadium.mutable_field()->mutable_visual();
  // The first mutable call creates the nested message and later ones return the same object, so a
  // value set through one is seen through the other.
  EXPECT_EQ(&same, visual);
  EXPECT_EQ(stadium.field().visual().texture_mipmap_lodbias(), 2.0f);
}

}  // namespace
