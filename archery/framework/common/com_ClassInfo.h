#pragma once

#include <cstdint>
#include <type_traits>

class com_Referenced;

// One base of a class: where the base part sits inside an object of the
// class, and the base's class id (0 ends the list).
struct com_BaseEntry {
  int32_t offset;
  uint32_t id;
};

// Run-time class record, one static instance per framework class. Records
// enter the registry on the first use of their class, so ids (dense from 1)
// follow the order in which a run first touches its classes.
class com_ClassInfo {
 public:
  using Factory = com_Referenced* (*)();
  static constexpr int MaxBases = 5;
  // The program defines 260 classes; the table leaves room for the game's.
  static constexpr uint32_t RegistryCapacity = 1024;

  uint32_t id;
  const char* name;
  com_BaseEntry bases[MaxBases];
  // Allocates and default-constructs an instance; null for abstract
  // classes and interfaces.
  Factory factory;
  uint8_t basesLinked;
  uint8_t initialising;

  static void registerClass(com_ClassInfo* record, const char* name);
  static void unregisterClass(com_ClassInfo* record);
  // True when `target` is the record's class or one of its bases, searched
  // depth first; `offset` receives the position of that base part.
  static bool findBase(const com_ClassInfo* record, const com_ClassInfo* target, int32_t* offset);
  static com_ClassInfo* forName(const char* name);
  static com_ClassInfo* lookup(uint32_t id);
  // The id the next registered record will get.
  static uint32_t nextId();

  // The body of every class's getClassInfo accessor: registers the record
  // on the first call and links its direct bases (in declaration order)
  // through their own accessors, so a class's first use registers its
  // ancestors too.
  template <class C, class... Bases>
  static com_ClassInfo* define(const char* className);

 private:
  void linkBase(int slot, int32_t offset, const com_ClassInfo* base);
};

namespace com_detail {

// Unregisters its record at program exit.
struct ClassRegistration {
  ClassRegistration(com_ClassInfo* record, const char* name);
  ~ClassRegistration();
  com_ClassInfo* record;
};

template <class C>
com_Referenced* construct() {
  return new C();
}

// Position of the B part inside a C, taken from the compiler's own upcast of a
// probe address. No object is touched; the classes use no virtual bases.
template <class C, class B>
int32_t baseOffset() {
  static_assert(std::is_base_of_v<B, C>, "not a base");
  const std::uintptr_t probe = 0x10000;
  C* whole = reinterpret_cast<C*>(probe);
  B* part = whole;
  return static_cast<int32_t>(reinterpret_cast<std::uintptr_t>(part) - probe);
}

}  // namespace com_detail

template <class C, class... Bases>
com_ClassInfo* com_ClassInfo::define(const char* className) {
  static_assert(sizeof...(Bases) <= MaxBases, "at most five bases");
  static com_ClassInfo record{};
  static com_detail::ClassRegistration registration(&record, className);
  if (!record.basesLinked) {
    record.basesLinked = 1;
    record.initialising = 1;
    if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>)
      record.factory = &com_detail::construct<C>;
    int slot = 0;
    (record.linkBase(slot++, com_detail::baseOffset<C, Bases>(), Bases::getClassInfo()), ...);
    record.initialising = 0;
  }
  return &record;
}
