// The two readers behind loadConfig, each on an exact file path, and the
// text parser they share with the fuzz target.
#pragma once

#include <google/protobuf/message.h>

#include <string>

bool _loadConfigBinary(const std::string& path, google::protobuf::Message& message);
bool _loadConfigText(const std::string& path, google::protobuf::Message& message);

// Parses protobuf text format into the message; on failure prints the
// message's debug text and answers false.
bool configRestoreText(google::protobuf::Message& message, const std::string& text);

// Whether the C library opens the file for reading (closed again at once).
bool probeReadable(const std::string& path);
