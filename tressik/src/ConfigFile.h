// Protobuf configuration files. A file is named by a logical path without
// suffix: "<path>.binary" (binary wire format) is tried first, then the
// bare path, then "<path>.cfg" (both in text format). Saves always go to
// "<path>.binary". The functions know no schema and keep no state.
#pragma once

#include <google/protobuf/message.h>

#include <string>

// 1 when a file was found and parsed into the message, else 0. With no file
// the message is left as it was; a file that does not parse (bad bytes, bad
// text, a required field missing) leaves it as the parser left it. A binary
// file that does not parse is not followed by the text forms. A file that
// opens for the probe but not for the engine's loader raises the loader's
// input/output exception.
int loadConfig(const char* path, google::protobuf::Message& message);

// Replaces "<path>.binary" with the message's binary form. A message that
// lacks a required field is refused (it could not be read back), and a
// failed write is logged; either way the old file stays. True when stored.
bool storeConfig(const char* path, const google::protobuf::Message& message);

// The message's binary wire form.
std::string configSerialize(const google::protobuf::Message& message);

// Parses the binary wire form into the message; on failure prints the
// message's debug text and answers false.
bool configRestore(google::protobuf::Message& message, const std::string& bytes);
