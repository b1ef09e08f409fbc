/*
 * Answers typed lookups by key, from one configuration file or from a stack of them. A
 * SimpleConfig finds the key's place in the name list, takes the index from the value record at
 * that same place, and reads the list of the requested type there. PlatformConfig builds its
 * layers once, in its constructor: the named platform, its chain of parents, then the base file.
 * Its queries walk the layers in that order.
 */
#include "SimpleConfig.h"

#include "ConfigFile.h"
#include "ConfigFile_internal.h"
#include "StreamDataFile.h"
#include "ozm_Log.h"

PlatformConfig* ApplicationConfig::instance_ = nullptr;

namespace {

const char kPlatformFile[] = "platform";
const char kBaseConfig[] = "config/simple_config";
const char kParentKey[] = "parent";

std::unique_ptr<SimpleConfig> configForPlatform(const std::string& name) {
  // A platform named "tv" gives "config/simple_config.tv", to which loadConfig then applies its
  // own suffixes.
  return std::make_unique<SimpleConfig>(std::string(kBaseConfig) + "." + name);
}

}  // namespace

SimpleConfig::SimpleConfig(const std::string& path) : m_path(path) {
  // Drops whatever a failed parse left behind; a missing or broken file then acts as a layer
  // without keys.
  if (loadConfig(path.c_str(), m_config) == 0) m_config.Clear();
}

int32_t SimpleConfig::position(const std::string& key) const {
  for (int32_t i = 0; i < m_config.name_size(); ++i) {
    if (m_config.name(i) == key) return i;
  }
  return -1;
}

void SimpleConfig::reportOnce(const std::string& key, const char* what) const {
  std::lock_guard<std::mutex> lock(m_reportedMutex);
  // The set remembers keys, not messages, so a second and different complaint about the same key
  // stays silent. The lock guards the set, which even const lookups change.
  if (!m_reported.insert(key).second) return;
  ozm_log_internal(0, "SimpleConfig: '%s' in '%s' %s, read as absent\n", key.c_str(), m_path.c_str(), what);
}

// If "speed" is name 1 and value record 1 has id 4, the answer is 4, and the list needs at least 5
// items. An unknown key gives -1 silently; a damaged entry gives -1 and is logged.
int32_t SimpleConfig::valueIndex(const std::string& key, int32_t listSize, const char* listName) const {
  const int32_t at = position(key);
  if (at < 0) return -1;
  if (at >= m_config.value_size()) {
    reportOnce(key, "has no value record");
    return -1;
  }
  const int32_t id = m_config.value(at).id();
  if (id < 0 || id >= listSize) {
    reportOnce(key, (std::string("has an index outside ") + listName).c_str());
    return -1;
  }
  return id;
}

bool SimpleConfig::findInt(const std::string& key, int32_t& out) const {
  const int32_t id = valueIndex(key, m_config.integer_size(), "integer");
  // Leaves `out` untouched on failure; getInt relies on this to return its preset 0, and the other
  // getters use their finders the same way.
  if (id < 0) return false;
  out = m_config.integer(id);
  return true;
}

bool SimpleConfig::findFloat(const std::string& key, float& out) const {
  const int32_t id = valueIndex(key, m_config.floating_point_size(), "floating_point");
  if (id < 0) return false;
  out = m_config.floating_point(id);
  return true;
}

bool SimpleConfig::findStr(const std::string& key, const std::string*& out) const {
  const int32_t id = valueIndex(key, m_config.str_size(), "str");
  if (id < 0) return false;
  out = &m_config.str(id);
  return true;
}

bool SimpleConfig::findVec3(const std::string& key, std::array<float, 3>& out) const {
  const int32_t id = valueIndex(key, m_config.list_of_float_size(), "list_of_float");
  if (id < 0) return false;
  const simple_config::ListOfFloat& list = m_config.list_of_float(id);
  if (list.item_size() < 3) {
    reportOnce(key, "has fewer than 3 floats");
    return false;
  }
  out = {list.item(0), list.item(1), list.item(2)};
  return true;
}

int32_t SimpleConfig::getInt(const std::string& key) const {
  int32_t value = 0;
  findInt(key, value);
  return value;
}

float SimpleConfig::getFloat(const std::string& key) const {
  float value = 0.0f;
  findFloat(key, value);
  return value;
}

const std::string& SimpleConfig::getStr(const std::string& key) const {
  // Static because the function returns a reference, which must outlive the call when the key is
  // absent.
  static const std::string kNone;
  const std::string* value = &kNone;
  findStr(key, value);
  return *value;
}

std::array<float, 3> SimpleConfig::getVec3(const std::string& key) const {
  std::array<float, 3> value{0.0f, 0.0f, 0.0f};
  findVec3(key, value);
  return value;
}

PlatformConfig::PlatformConfig() {
  if (probeReadable(kPlatformFile)) {
    // Taken byte for byte: a line break at the end of the file becomes part
    // of the name, and of the layer's file name.
    std::string name = readDataFile(kPlatformFile);
    std::set<std::string> named{name};
    m_layers.push_back(configForPlatform(name));
    const std::string* parent = nullptr;
    // Ends at the first layer without a usable parent key. `parent` points into the last layer's
    // data, which stays put when the vector grows because the layers are held by pointer.
    while (m_layers.back()->findStr(kParentKey, parent)) {
      // The starting name is in the set as well, so a chain a, b, a stops when a comes up again
      // instead of looping.
      if (!named.insert(*parent).second) {
        ozm_log_internal(0, "PlatformConfig: parent '%s' named twice, chain stopped\n", parent->c_str());
        break;
      }
      // One place is kept for the base layer.
      if (m_layers.size() + 1 >= kMaxLayers) {
        ozm_log_internal(0, "PlatformConfig: more than %u layers, parent '%s' left out\n", unsigned(kMaxLayers),
                         parent->c_str());
        break;
      }
      m_layers.push_back(configForPlatform(*parent));
    }
  }
  // Added even without a platform file, so there is at least one layer to query.
  m_layers.push_back(std::make_unique<SimpleConfig>(kBaseConfig));
}

bool PlatformConfig::hasInt(const std::string& key) const {
  for (const auto& layer : m_layers) {
    if (layer->hasInt(key)) return true;
  }
  return false;
}

bool PlatformConfig::hasFloat(const std::string& key) const {
  for (const auto& layer : m_layers) {
    if (layer->hasFloat(key)) return true;
  }
  return false;
}

int32_t PlatformConfig::getInt(const std::string& key, int32_t defaultValue) const {
  int32_t value = 0;
  for (const auto& layer : m_layers) {
    // A damaged entry counts as absent, so the search goes on to the next layer.
    if (layer->findInt(key, value)) return value;
  }
  return defaultValue;
}

bool PlatformConfig::getBool(const std::string& key, bool defaultValue) const {
  // Booleans are stored as integers, with any non-zero value read as true.
  return getInt(key, defaultValue ? 1 : 0) != 0;
}

float PlatformConfig::getFloat(const std::string& key) const {
  float value = 0.0f;
  for (const auto& layer : m_layers) layer->findFloat(key, value);
  return value;
}

std::array<float, 3> PlatformConfig::getVec3(const std::string& key) const {
  std::array<float, 3> value{0.0f, 0.0f, 0.0f};
  for (const auto& layer : m_layers) layer->findVec3(key, value);
  return value;
}
