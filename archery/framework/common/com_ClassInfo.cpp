/*
 * Keeps the run-time class records that casts and instance tests depend on. Registration gives
 * each record an id that indexes the registry, and base links store such ids with the base's
 * offset. findBase follows them depth first, adding up offsets.
 */
#include "common/com_ClassInfo.h"

#include <cstring>

namespace {
// Index = class id; entry 0 stays empty because 0 is never an id.
com_ClassInfo* registry[com_ClassInfo::RegistryCapacity];
uint32_t idCounter = 1;
}  // namespace

void com_ClassInfo::registerClass(com_ClassInfo* record, const char* className) {
  record->name = className;
  // Clears old links, so linkBase must come after registration.
  for (com_BaseEntry& base : record->bases) base = com_BaseEntry{0, 0};
  record->factory = nullptr;
  // A full table would silently alias ids; refuse instead and leave the
  // record without an id, which no cast can match.
  if (idCounter >= RegistryCapacity) {
    record->id = 0;
    return;
  }
  record->id = idCounter;
  registry[idCounter] = record;
  ++idCounter;
}

void com_ClassInfo::unregisterClass(com_ClassInfo* record) {
  // The comparison keeps a record from emptying a slot that holds another. Ids are not reused
  // afterwards.
  if (record->id != 0 && record->id < RegistryCapacity && registry[record->id] == record)
    registry[record->id] = nullptr;
}

bool com_ClassInfo::findBase(const com_ClassInfo* record, const com_ClassInfo* target, int32_t* offset) {
  if (record == nullptr || target == nullptr || target->id == 0) return false;
  if (record->id == target->id) {
    *offset = 0;
    return true;
  }
  for (const com_BaseEntry& base : record->bases) {
    // Links are filled from the front, so the first zero id ends the list.
    if (base.id == 0) break;
    if (base.id == target->id) {
      *offset = base.offset;
      return true;
    }
    int32_t inner = 0;
    // Offsets add up along the path: a base at 8 whose own base lies at 16 gives 24.
    if (findBase(lookup(base.id), target, &inner)) {
      *offset = base.offset + inner;
      return true;
    }
  }
  return false;
}

com_ClassInfo* com_ClassInfo::forName(const char* className) {
  if (className == nullptr) return nullptr;
  for (uint32_t id = 1; id < idCounter; ++id) {
    com_ClassInfo* record = registry[id];
    if (record != nullptr && std::strcmp(record->name, className) == 0) return record;
  }
  return nullptr;
}

com_ClassInfo* com_ClassInfo::lookup(uint32_t id) { return id < RegistryCapacity ? registry[id] : nullptr; }

uint32_t com_ClassInfo::nextId() { return idCounter; }

void com_ClassInfo::linkBase(int slot, int32_t offset, const com_ClassInfo* base) {
  // Copies the id now, so the base must already be registered.
  bases[slot] = com_BaseEntry{offset, base->id};
}

com_detail::ClassRegistration::ClassRegistration(com_ClassInfo* r, const char* className) : record(r) {
  com_ClassInfo::registerClass(record, className);
}

com_detail::ClassRegistration::~ClassRegistration() { com_ClassInfo::unregisterClass(record); }
