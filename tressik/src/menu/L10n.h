// The menu texts in the chosen language: one observable text attribute per
// key, which labels follow. Switching the language rewrites the attributes
// in place, so every text on every screen changes at once and no screen is
// rebuilt. `_l10n` is the only instance; the menu root makes and drops its
// tables.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "attr_Attr.h"

class L10n_Impl {
 public:
  // The language files, by logical path (see loadConfig).
  static constexpr const char* englishPath = "config/l10n/en_us";
  static constexpr const char* russianPath = "config/l10n/ru_ru";

  void setEnglish();
  void setRussian();
  // The attribute of the key; a key seen for the first time shows itself.
  attr::Attr<std::string>& lookup(const char* key);
  // The entry of the key, created empty when missing. Mutex held.
  attr::Attr<std::string>& _get(const char* key);

  struct KeyLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
  };

  // Interned key texts: the keys of `texts` point into them, so a key stays
  // valid however the caller's string lives.
  std::set<std::string> keys;
  // Never shrinks while the tables live: references handed out stay valid.
  std::map<const char*, attr::Attr<std::string>, KeyLess> texts;
  std::mutex mutex;
  bool english = true;

 private:
  void load(const char* path, bool toEnglish);
};

class L10n {
 public:
  L10n() = default;
  // Drops any tables and makes empty ones, English.
  void init();
  // Drops the tables: attributes handed out before are invalid afterwards.
  void done();
  bool isEnglish() const;
  void setEnglish();
  void setRussian();
  attr::Attr<std::string>& operator()(const char* key);
  bool hasTables() const { return impl != nullptr; }

 private:
  std::unique_ptr<L10n_Impl> impl;
};

extern L10n _l10n;

namespace menu {

// A member of the menu root: its life is the life of the tables.
struct L10nIniter {
  L10nIniter() { _l10n.init(); }
  ~L10nIniter() { _l10n.done(); }
  L10nIniter(const L10nIniter&) = delete;
  L10nIniter& operator=(const L10nIniter&) = delete;
};

}  // namespace menu
