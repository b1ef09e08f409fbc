// Reading the data set's text: whole files, and description lines with
// their '#' comments cut off, shared by the data build and its checks.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "qv_SceneDescription.h"

namespace kolvirt {

// The whole file; false when it cannot be read.
inline bool readText(const std::filesystem::path& path, std::string& text) {
  return qvtool::fileReader()(path.string(), text);
}

// The blank-separated words of a description line, '#' and what follows
// it left out.
inline std::vector<std::string> wordsBeforeComment(std::string line) {
  const std::string::size_type hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

}  // namespace kolvirt
