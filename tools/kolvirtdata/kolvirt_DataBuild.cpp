/*
 * Turns a folder of text descriptions into the data folder: buildDataSet reads the step list and
 * hands each line that holds words to runStep, which makes one or more files below the output
 * folder from one source. A failed step returns false with a message, and the first failure ends
 * the build, leaving the files written so far in place. simpleConfigText does the work of the
 * "keys" step on strings alone, so it can also be called without any folder. Nothing is kept
 * between calls, and steps run in list order, so when two write the same file the later one wins.
 */
#include "kolvirt_DataBuild.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "kolvirt_Text.h"
#include "qv_PhysWorldWriter.h"
#include "qv_SceneDescription.h"
#include "qv_SoundWriter.h"
#include "qv_TextureWriter.h"

namespace kolvirt {

namespace fs = std::filesystem;

namespace {

// Parent folders are made first. An error there is dropped, because opening the file then fails as
// well and gives the message. The stream is closed before it is tested, so a failure that shows
// only when the buffer is flushed is reported too.
bool writeBytes(const fs::path& path, const void* data, size_t size, std::string& error) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  // Binary mode keeps line feeds as they are on platforms that would otherwise write them as CR
  // LF.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  out.close();
  if (!out) error = "cannot write " + path.string();
  return bool(out);
}

bool writeText(const fs::path& path, const std::string& text, std::string& error) {
  return writeBytes(path, text.data(), text.size(), error);
}

// The files below `folder`, as paths relative to it, in name order (the
// order a directory listing gives is not fixed).
std::vector<fs::path> filesBelow(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
  std::sort(files.begin(), files.end());
  return files;
}

// Runs one step. words[1] is relative to `sources`, words[2] and later ones to `out`. "copy" and
// "scene" come before the shared read below, because the source of the first is a folder and the
// loader of the second takes a path; the other kinds work on the text of one file.
bool runStep(const std::vector<std::string>& words, const fs::path& sources, const fs::path& out, std::string& error) {
  const std::string& kind = words[0];
  // A scene step has either its output alone (3 words) or also the clip names and clip table files
  // (5 words); 4 words are refused. After this test words[1] and words[2] exist for every kind.
  const bool extra = kind == "scene" ? words.size() != 3 && words.size() != 5 : words.size() != 3;
  if (extra) {
    error = "wrong number of words";
    return false;
  }
  const fs::path source = sources / words[1];
  const fs::path target = out / words[2];
  std::string text;
  if (kind == "copy") {
    for (const fs::path& file : filesBelow(source)) {
      if (!readText(source / file, text)) {
        error = "cannot read " + (source / file).string();
        return false;
      }
      if (!writeText(target / file, text, error)) return false;
    }
    return true;
  }
  if (kind == "scene") {
    try {
      const qvtool::SceneDescription scene = qvtool::describeScene(source.string());
      // By now the scene is described in full, so an error thrown by describeScene leaves the
      // target untouched.
      if (!writeBytes(target, scene.file.data(), scene.file.size(), error)) return false;
      if (words.size() == 5)
        return writeText(out / words[3], qvtool::clipNamesText(scene.clips), error) &&
               writeText(out / words[4], qvtool::clipTableText(scene.clips), error);
      return true;
    } catch (const qvtool::DescriptionError& failure) {
      error = failure.what();
      return false;
    }
  }
  if (!readText(source, text)) {
    error = "cannot read " + source.string();
    return false;
  }
  if (kind == "line") {
    // The line break is left out: "abc\r\n" gives "abc". Without a break find_first_of returns
    // npos, and substr then takes the whole text.
    return writeText(target, text.substr(0, text.find_first_of("\r\n")), error);
  }
  if (kind == "keys") {
    std::string config;
    if (!simpleConfigText(text, config, error)) return false;
    return writeText(target, config, error);
  }
  if (kind == "world") {
    qvtool::PhysWorldDescription world;
    if (!qvtool::parsePhysWorld(text, world, error)) return false;
    const std::vector<uint8_t> bytes = qvtool::writePhysWorld(world);
    return writeBytes(target, bytes.data(), bytes.size(), error);
  }
  if (kind == "textures") {
    std::vector<qvtool::TextureDesc> textures;
    if (!qvtool::parseTextures(text, textures, error)) return false;
    // The target is a folder here, with one file per texture. The whole description has been
    // parsed before the first is written, so a mistake in it writes nothing.
    for (const qvtool::TextureDesc& texture : textures) {
      const std::vector<uint8_t> bytes = qvtool::writeTexturePng(texture);
      if (!writeBytes(target / texture.file, bytes.data(), bytes.size(), error)) return false;
    }
    return true;
  }
  if (kind == "sounds") {
    std::vector<qvtool::SoundDesc> sounds;
    if (!qvtool::parseSounds(text, sounds, error)) return false;
    for (const qvtool::SoundDesc& sound : sounds) {
      const std::vector<uint8_t> bytes = qvtool::writeWav(qvtool::renderSound(sound), sound.rate);
      if (!writeBytes(target / sound.file, bytes.data(), bytes.size(), error)) return false;
    }
    return true;
  }
  error = "unknown step";
  return false;
}

}  // namespace

bool buildDataSet(const std::string& sources, const std::string& out, std::string& error) {
  std::string steps;
  const fs::path list = fs::path(sources) / "build.txt";
  if (!readText(list, steps)) {
    error = "cannot read " + list.string();
    return false;
  }
  std::istringstream lines(steps);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counted before blank and comment lines are skipped, so the number in a message is the line
    // an editor shows.
    ++number;
    const std::vector<std::string> words = wordsBeforeComment(line);
    if (words.empty()) continue;
    std::string why;
    if (!runStep(words, sources, out, why)) {
      error = list.string() + ":" + std::to_string(number) + ": " + words[0] + " " + words[1] + ": " + why;
      return false;
    }
  }
  return true;
}

// Works in two passes: the first sorts the values into one list per type and notes where each
// key's value went, the second writes names, lists and one value record per key. `out` is set only
// on success.
bool simpleConfigText(const std::string& keys, std::string& out, std::string& error) {
  // One list per value type, and per key its type and its place there.
  struct Entry {
    std::string key;
    std::string type;
    int id;
  };
  std::vector<Entry> entries;
  std::vector<std::string> integers, floats, strings, lists;
  std::map<std::string, int> seen;
  std::istringstream lines(keys);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::vector<std::string> values = wordsBeforeComment(line);
    if (values.empty()) continue;
    const std::string key = values[0];
    const std::string type = values.size() > 1 ? values[1] : std::string();
    // Drops the key and the type, leaving the values. The min covers a line with a key alone,
    // whose empty type then ends in the last else.
    values.erase(values.begin(), values.begin() + std::min<size_t>(2, values.size()));
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (seen.count(key) != 0) return fail("'" + key + "' is set twice");
    seen[key] = number;
    // A value passes when a number can be read and nothing is left after it: as an integer "12"
    // passes, while "12.5" leaves ".5" and fails. The parsed number is thrown away; the text goes
    // out as typed.
    auto isNumber = [](const std::string& v, bool integer) {
      std::istringstream parse(v);
      double d;
      long long i;
      char rest;
      return integer ? bool(parse >> i) && !(parse >> rest) : bool(parse >> d) && !(parse >> rest);
    };
    if (type == "int") {
      if (values.size() != 1 || !isNumber(values[0], true)) return fail("an int key has one whole number");
      // The list's size before the push is the index the value is about to get, so the entry has
      // to be added before the value.
      entries.push_back({key, "ValueType_integer", int(integers.size())});
      integers.push_back(values[0]);
    } else if (type == "float") {
      if (values.size() != 1 || !isNumber(values[0], false)) return fail("a float key has one number");
      entries.push_back({key, "ValueType_floating_point", int(floats.size())});
      floats.push_back(values[0]);
    } else if (type == "str") {
      // The value is written between quotes without escaping, so a quote or a backslash in it
      // would change what the parser reads.
      if (values.size() != 1 || values[0].find('"') != std::string::npos || values[0].find('\\') != std::string::npos)
        return fail("a str key has one word without quotes or backslashes");
      entries.push_back({key, "ValueType_str", int(strings.size())});
      strings.push_back(values[0]);
    } else if (type == "floats") {
      if (values.empty()) return fail("a floats key has at least one number");
      std::string items;
      for (const std::string& v : values) {
        if (!isNumber(v, false)) return fail("'" + v + "' is no number");
        items += " item: " + v;
      }
      entries.push_back({key, "ValueType_list_of_float", int(lists.size())});
      lists.push_back(items);
    } else {
      return fail("the type is int, float, str or floats");
    }
  }
  std::ostringstream text;
  text << "# Written by the data build from a key list; edit that list, not this file.\n";
  for (const Entry& e : entries) text << "name: \"" << e.key << "\"\n";
  for (const std::string& v : integers) text << "integer: " << v << "\n";
  for (const std::string& v : floats) text << "floating_point: " << v << "\n";
  for (const std::string& v : strings) text << "str: \"" << v << "\"\n";
  for (const std::string& v : lists) text << "list_of_float {" << v << " }\n";
  // Type and id find the value, id_for_name finds the key among the name lines above, so entries
  // must keep one order in both loops. The keys "A int 5", "B str x" and "C int 7" give integers 5
  // and 7, and C gets type integer, id 1, id_for_name 2.
  for (size_t i = 0; i < entries.size(); ++i)
    text << "value { type: " << entries[i].type << " id: " << entries[i].id << " id_for_name: " << i << " }\n";
  out = text.str();
  return true;
}

}  // namespace kolvirt
