// The archery program's level files (.bin) from a text description.
//
// A level file is a little-endian memory image: records at 4-aligned
// offsets with 32-bit fields, UTF-16LE strings at even offsets, references
// as byte offsets from the file's start (-1 for none). The writer lays the
// records out in the order of the text (the root first), then the arrays
// and the route and animation tables, then the strings (each text once).
// It checks that every reference leads to a record of the kind its field
// takes, that a record with one owner is reached through one reference
// only, and that routes and animations sit in the list of their type.
//
// Text: one record a line, '#' starts a comment.
//   KIND [@label] field=value ...
// Values: an integer (decimal or 0x hex), a float (with '.'), a quoted
// string ("..." with \" \\ \n), null, @label, or for lists a comma
// separated sequence without spaces (empty for none). Type codes may be
// given by name (IDLE ... TERMINAL, INITIAL ... DEAD, OCTOPUS ...). Any
// word may also be set by offset: wNN=int, fNN=float, sNN="text",
// rNN=@label (a reference the game does not follow).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace levelwriter {

struct LevelImage {
  std::vector<uint8_t> bytes;
  // Where each labelled record landed.
  std::map<std::string, int32_t> offsets;
};

// False with a message naming the line when the text is not a level.
bool writeLevel(const std::string& text, LevelImage* image, std::string* error);

// The kinds and field names, for the tool's help text.
std::string describeKinds();

}  // namespace levelwriter
