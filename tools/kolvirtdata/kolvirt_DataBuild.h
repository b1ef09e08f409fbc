// The soccer program's data set: the steps of build.txt run over the text
// descriptions of this folder, writing the data folder the program runs in
// (its "data", "config" and "sounds" folders and the files beside them).
// Every file comes from the descriptions alone, so two builds write the
// same bytes.
#pragma once

#include <string>

namespace kolvirt {

// Runs every step of `sources`/build.txt into `out` (made when missing;
// files already there are overwritten, others left). False with a message
// naming the step and what failed.
bool buildDataSet(const std::string& sources, const std::string& out, std::string& error);

// A key/value list ("KEY TYPE VALUE..." lines, TYPE int, float, str or
// floats; '#' starts a comment) as a simple_config::Config in protobuf text
// format. False with a message naming the line.
bool simpleConfigText(const std::string& keys, std::string& out, std::string& error);

}  // namespace kolvirt
