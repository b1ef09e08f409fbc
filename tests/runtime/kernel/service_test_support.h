// The host-services table a test runs with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/thread_core.h"

using namespace k7r;

namespace service_test {

// Installs the defaults (or the given table) for the object's lifetime;
// set() changes one entry of it, and the table installed before comes back
// at the end. A table with an empty entry is a test failure naming it.
class ScopedServices {
 public:
  ScopedServices() : ScopedServices(defaultHostServices()) {}
  explicit ScopedServices(const HostServices& table) : previous_(hostServices()), table_(table) { install(); }
  ~ScopedServices() { installHostServices(previous_); }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

  template <typename Entry>
  void set(Entry HostServices::*entry, std::type_identity_t<Entry> value) {
    table_.*entry = value;
    install();
  }
  // Starts again from the given table.
  void reset(const HostServices& table) {
    table_ = table;
    install();
  }
  const HostServices& table() const { return table_; }

 private:
  void install() {
    if (const char* missing = installHostServices(table_)) ADD_FAILURE() << "host service " << missing << " is empty";
  }

  HostServices previous_;
  HostServices table_;
};

// Clears the entry of this name; false when no entry has it.
inline bool clearEntry(HostServices& table, const std::string& name) {
#define K7R_CLEAR_HOST_SERVICE(entry) \
  if (name == #entry) {               \
    table.entry = nullptr;            \
    return true;                      \
  }
  K7R_HOST_SERVICES(K7R_CLEAR_HOST_SERVICE)
#undef K7R_CLEAR_HOST_SERVICE
  return false;
}

// Every entry's name, in the table's order.
inline std::vector<std::string> entryNames() {
  std::vector<std::string> names;
#define K7R_HOST_SERVICE_NAME(entry) names.push_back(#entry);
  K7R_HOST_SERVICES(K7R_HOST_SERVICE_NAME)
#undef K7R_HOST_SERVICE_NAME
  return names;
}

// The table with the thread core's entries, or the fibre core's, in place.
inline HostServices withThreadCore(HostServices table) {
  addThreadCoreServices(table);
  return table;
}
inline HostServices withStackSwitch(HostServices table) {
  addStackSwitchServices(table);
  return table;
}

}  // namespace service_test
