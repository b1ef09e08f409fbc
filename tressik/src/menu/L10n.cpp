#include "L10n.h"

#include <stdexcept>

#include "ConfigFile.h"
#include "attr_Text.h"
#include "l10n.pb.h"

L10n _l10n;

void L10n_Impl::load(const char* path, bool toEnglish) {
  std::lock_guard<std::mutex> lock(mutex);
  english = toEnglish;
  // Read again at every switch: a missing or broken file changes nothing
  // but the flag, and a key the file lacks keeps its previous text.
  l10n::Language language;
  if (loadConfig(path, language) == 0) language.Clear();
  for (const l10n::NameFormat& entry : language.str()) _get(entry.name().c_str()).setValue(entry.format());
}

void L10n_Impl::setEnglish() { load(englishPath, true); }

void L10n_Impl::setRussian() { load(russianPath, false); }

attr::Attr<std::string>& L10n_Impl::_get(const char* key) {
  auto found = texts.find(key);
  if (found != texts.end()) return found->second;
  const char* interned = keys.insert(key).first->c_str();
  return texts[interned];
}

attr::Attr<std::string>& L10n_Impl::lookup(const char* key) {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = texts.find(key);
  if (found != texts.end()) return found->second;
  // A missing translation shows its key until a file brings it.
  attr::Attr<std::string>& text = _get(key);
  text.setValue(encode_utf16(key));
  return text;
}

void L10n::init() {
  impl.reset();
  impl = std::make_unique<L10n_Impl>();
}

void L10n::done() { impl.reset(); }

bool L10n::isEnglish() const { return impl != nullptr && impl->english; }

namespace {
L10n_Impl& tables(const std::unique_ptr<L10n_Impl>& impl) {
  if (impl == nullptr) throw std::logic_error("L10n used without tables");
  return *impl;
}
}  // namespace

void L10n::setEnglish() { tables(impl).setEnglish(); }

void L10n::setRussian() { tables(impl).setRussian(); }

attr::Attr<std::string>& L10n::operator()(const char* key) { return tables(impl).lookup(key); }
