/*
 * Moves protobuf messages between memory and whole files. Loading probes for a file, reads all its
 * bytes and hands them to the binary or text parser; storing checks the message, serialises it and
 * replaces the binary file in one step.
 */
#include "ConfigFile.h"

#include <google/protobuf/text_format.h>

#include <cstdio>

#include "ConfigFile_internal.h"
#include "StreamDataFile.h"
#include "ozm_AtomicFile.h"
#include "ozm_Log.h"

bool probeReadable(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool configRestore(google::protobuf::Message& message, const std::string& bytes) {
  // ParseFromString clears the message before it reads, so earlier contents are lost even when
  // parsing fails.
  if (!message.ParseFromString(bytes)) {
    message.PrintDebugString();
    return false;
  }
  return true;
}

bool configRestoreText(google::protobuf::Message& message, const std::string& text) {
  if (!google::protobuf::TextFormat::ParseFromString(text, &message)) {
    message.PrintDebugString();
    return false;
  }
  return true;
}

std::string configSerialize(const google::protobuf::Message& message) {
  // Partial: the caller decides whether a message without its required
  // fields may be written (storeConfig refuses it).
  std::string bytes;
  message.SerializePartialToString(&bytes);
  return bytes;
}

bool _loadConfigBinary(const std::string& path, google::protobuf::Message& message) {
  return configRestore(message, readDataFile(path.c_str()));
}

bool _loadConfigText(const std::string& path, google::protobuf::Message& message) {
  return configRestoreText(message, readDataFile(path.c_str()));
}

int loadConfig(const char* path, google::protobuf::Message& message) {
  const std::string base = path;
  const std::string binary = base + ".binary";
  if (probeReadable(binary)) return _loadConfigBinary(binary, message) ? 1 : 0;
  const std::string text = probeReadable(base) ? base : base + ".cfg";
  // The fallback name has not been probed yet. Without this check a missing file would reach the
  // loader and raise its exception instead of giving 0.
  if (!probeReadable(text)) return 0;
  return _loadConfigText(text, message) ? 1 : 0;
}

bool storeConfig(const char* path, const google::protobuf::Message& message) {
  const std::string binary = std::string(path) + ".binary";
  // Must come before serialising: configSerialize writes incomplete messages without complaint,
  // and configRestore would later reject the bytes.
  if (!message.IsInitialized()) {
    ozm_log_internal(0, "Save: '%s' not written, missing %s\n", binary.c_str(),
                     message.InitializationErrorString().c_str());
    return false;
  }
  return ozm_writeFileAtomically(binary, configSerialize(message));
}
