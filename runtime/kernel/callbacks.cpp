/*
 * Keeps a hash table of registered functions and a queue of copied events, and brings the two
 * together. Queueing an event finds the matching registrations and appends one copy for each
 * owning thread; that thread later unlinks its copies and dispatches them, which looks the
 * registrations up again and calls them. Dispatch works from copies of the entries, because a
 * called function may add or remove registrations meanwhile. The queue mutex covers only the queue
 * links, not the bucket chains.
 */
#include "runtime/kernel/callbacks.h"

#include <cstring>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_primitives.h"
#include "runtime/kernel/timers.h"

namespace k7r {

namespace {

// Node of one bucket's chain, allocated from the loader heap. New nodes go to the end of the
// chain, so functions registered for the same event are called in the order they were added.
struct CallbackEntry {
  uint32_t subsystem;
  int32_t id;
  void* function;
  uint32_t instance;  // 0: every instance
  uintptr_t userData;
  uint8_t direct;
  CallbackEntry* next;
  GameThread* owner;  // null: no owner (direct registrations)
};

// A queued copy: the event with its target, followed by the copied data.
struct QueuedEvent {
  CallbackEvent event;
  GameThread* target;
  QueuedEvent* next;
};

// An empty queue has both queueHead and queueTail null; queueing tests the tail to decide whether
// the head must be set, so the two have to change together.
struct CallbackState {
  QueuedEvent* queueHead;  // posting order
  QueuedEvent* queueTail;
  CallbackEntry* buckets[kCallbackBucketCount];
  CoreMutex* queueMutex;
};

CallbackState callbackState;

// Copies held on the stack before a block is taken from the loader heap.
constexpr uint32_t kStackCopies = 10;

bool callbacksRun() { return isSubsystemInitialised(kSubsystemCallbacks); }

uint32_t scramble(uint32_t x) { return x * 1103515245u + 12345u; }

// Uses bits 10 to 16 of the combined keys, so the bucket count must stay a power of two for the
// mask to work. For subsystem 0 and id 1 the scrambled values are 0x3039 and 0x41C67EA6, their XOR
// is 0x41C64E9F, and shifting and masking give bucket 19.
uint32_t bucketOf(uint32_t subsystem, int32_t id) {
  return ((scramble(subsystem) ^ scramble(static_cast<uint32_t>(id))) >> 10) & (kCallbackBucketCount - 1);
}

// Criteria: subsystem -1, id -1, instance 0, function null and owner null
// match anything; an entry without an owner matches every owner.
int removeMatchingInBucket(uint32_t bucket, uint32_t subsystem, int32_t id, uint32_t instance, void* function,
                           GameThread* owner) {
  int result = 1;
  CallbackEntry** link = &callbackState.buckets[bucket];
  while (CallbackEntry* entry = *link) {
    bool matches = (subsystem == 0xFFFFFFFFu || entry->subsystem == subsystem) && (id == -1 || entry->id == id) &&
                   (instance == 0 || entry->instance == instance) &&
                   (function == nullptr || entry->function == function) &&
                   (owner == nullptr || entry->owner == nullptr || entry->owner == owner);
    if (!matches) {
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    // The entry is unlinked first, because this fill destroys its next pointer. The pattern makes
    // use of a stale pointer show up.
    std::memset(entry, 0xDD, sizeof *entry);
    freeLoaderMemory(entry);
    result = 0;
  }
  return result;
}

int removeMatching(uint32_t subsystem, int32_t id, uint32_t instance, void* function, GameThread* owner) {
  if (id != -1) return removeMatchingInBucket(bucketOf(subsystem, id), subsystem, id, instance, function, owner);
  int result = 1;
  for (uint32_t bucket = 0; bucket < kCallbackBucketCount; ++bucket) {
    if (removeMatchingInBucket(bucket, subsystem, id, instance, function, owner) == 0) result = 0;
  }
  return result;
}

void postDispatchWake(GameThread* thread) { wakeFromCallback(thread); }

// The matching entries, copied so that the called functions may change the
// registry; up to kStackCopies live in the caller's array.
struct EntryCopies {
  CallbackEntry local[kStackCopies];
  // Points either at local or at a loader block, which the destructor gives back. The struct must
  // not be copied: the copy would point into the original's array or free the same block twice.
  CallbackEntry* entries = local;
  uint32_t count = 0;
  bool failed = false;

  ~EntryCopies() {
    if (entries != local) freeLoaderMemory(entries);
  }
};

// Walks the chain twice, first to count and then to copy, so matches must give the same answer for
// an entry both times. Ten matches stay in the local array; eleven take a loader block of eleven
// entries.
template <typename Matches>
void collect(const CallbackEvent& event, Matches matches, EntryCopies& copies) {
  uint32_t total = 0;
  for (CallbackEntry* entry = callbackState.buckets[bucketOf(event.subsystem, event.id)]; entry; entry = entry->next) {
    if (matches(*entry)) ++total;
  }
  if (total > kStackCopies) {
    copies.entries = static_cast<CallbackEntry*>(allocLoaderMemory(total * sizeof(CallbackEntry)));
    if (copies.entries == nullptr) {
      // The loader heap has reported it; the event reaches nobody rather
      // than only some of its registrations.
      copies.entries = copies.local;
      copies.failed = true;
      return;
    }
  }
  for (CallbackEntry* entry = callbackState.buckets[bucketOf(event.subsystem, event.id)]; entry; entry = entry->next) {
    if (matches(*entry)) copies.entries[copies.count++] = *entry;
  }
}

bool instanceMatches(const CallbackEntry& entry, const CallbackEvent& event) {
  return entry.instance == 0 || entry.instance == event.instance;
}

// Calls the matching registrations on the current thread and returns 0, or 1 when there are none
// to call; then neither result nor the completion is touched. A failed copy block leaves the count
// at 0 and ends the same way.
int dispatchEvent(CallbackEvent* event, uintptr_t* result) {
  GameThread* self = currentGameThread();
  EntryCopies copies;
  collect(
      *event,
      [&](const CallbackEntry& entry) {
        return entry.subsystem == event->subsystem && entry.id == event->id && instanceMatches(entry, *event) &&
               (self == nullptr || entry.owner == self);
      },
      copies);
  if (copies.count == 0) {
    postDispatchWake(self);
    return 1;
  }
  // Removal comes before the calls, so a function that registers itself again while it runs does
  // not lose the new registration. The calls read the copies, not the freed entries.
  if (event->flags == kCallbackEventOneShot) {
    for (uint32_t i = 0; i < copies.count; ++i) {
      const CallbackEntry& copy = copies.entries[i];
      removeMatching(copy.subsystem, copy.id, event->instance, copy.function, self);
    }
  }
  uintptr_t remembered = 0;
  const uintptr_t data = reinterpret_cast<uintptr_t>(event->data);
  for (uint32_t i = 0; i < copies.count; ++i) {
    const CallbackEntry& copy = copies.entries[i];
    // Without a current game thread the match above accepts any owner, but only direct entries are
    // called; the return value is still 0.
    if (self == nullptr && !copy.direct) continue;
    auto function = reinterpret_cast<GameFunction>(copy.function);
    uint64_t value = 0;
    if (copy.direct) {
      value = copy.instance != 0 ? function(event->instance, data, copy.userData, 0, 0, 0)
                                 : function(data, copy.userData, 0, 0, 0, 0);
    } else if (copy.instance != 0) {
      value = callGameFunction(function, event->instance, data, copy.userData, 0, 0);
    } else {
      value = callGameFunction(function, data, copy.userData, 0, 0, 0);
    }
    remembered = static_cast<uintptr_t>(value);
  }
  postDispatchWake(self);
  if (result != nullptr) *result = remembered;
  if (event->completion != nullptr) {
    event->completion(event->subsystem, static_cast<uintptr_t>(event->id), data, event->instance, remembered,
                      reinterpret_cast<uintptr_t>(event->completionUserData));
  }
  return 0;
}

// dataSize is read before the fill wipes it. The copy must be off the queue, or its next pointer
// saved as in teardown, because the fill also destroys the link.
void freeQueued(QueuedEvent* queued) {
  std::memset(queued, 0xDD, sizeof(QueuedEvent) + queued->event.dataSize);
  freeLoaderMemory(queued);
}

// Takes the oldest copy queued for `target` off the queue, under the queue
// lock, so the caller can handle it without holding the lock; null when none.
QueuedEvent* unlinkFirstQueuedFor(const GameThread* target) {
  lockMutexObject(callbackState.queueMutex, -1);
  QueuedEvent* previous = nullptr;
  QueuedEvent* queued = callbackState.queueHead;
  while (queued != nullptr && queued->target != target) {
    previous = queued;
    queued = queued->next;
  }
  if (queued != nullptr) {
    (previous != nullptr ? previous->next : callbackState.queueHead) = queued->next;
    // When the last copy leaves, the tail steps back to its predecessor, which is null if the
    // queue is now empty.
    if (callbackState.queueTail == queued) callbackState.queueTail = previous;
  }
  unlockMutexObject(callbackState.queueMutex);
  return queued;
}

int addFor(uint32_t index, int32_t idCount, int32_t id, void* function, void* userData) {
  return addCallback(index, idCount, id, function, userData, false);
}

// Id -1 passes the range check and removes every id, whatever function was given. Instance 0 is a
// criterion here, so registrations for particular instances go too. Removing nothing sets an
// error.
int removeFor(uint32_t index, int32_t idCount, int32_t id, void* function) {
  if (id >= idCount) {
    setSubsystemError(index, 1, 2);
    return 1;
  }
  int result = id == -1 ? removeMatching(index, -1, 0, nullptr, currentGameThread())
                        : removeCallback(index, idCount, id, function, 0);
  if (result != 0) setSubsystemError(index, 4, 0);
  return result;
}

}  // namespace

int initCallbacks() {
  claimStateBlock(kStateBlockCallbacks, &callbackState, sizeof callbackState);
  callbackState.queueMutex = createMutexObject();
  return callbackState.queueMutex != nullptr ? 0 : 1;
}

// The mutex goes first and its pointer is cleared, so delivery and thread cleanup leave early from
// then on, and the queue is walked without a lock. The state block is released last, since the
// chains and the queue head are read from it.
void terminateCallbacks() {
  destroyMutexObject(callbackState.queueMutex);
  callbackState.queueMutex = nullptr;
  removeAllCallbacks();
  // Copies still queued are dropped, and freed: the loader heap outlives the
  // game image, and left there they would fill it within a few images.
  QueuedEvent* queued = callbackState.queueHead;
  while (queued != nullptr) {
    QueuedEvent* next = queued->next;
    freeQueued(queued);
    queued = next;
  }
  releaseStateBlock(kStateBlockCallbacks, &callbackState, sizeof callbackState);
}

// The add functions all end up here. Memory is taken only after the arguments, duplicates and
// exclusiveness have been checked. With idCount 3 the ids 0 to 2 pass; with the unbounded count
// any id from 0 up does.
int addCallbackEntry(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive,
                     uint32_t instance, bool direct, GameThread* owner) {
  if (function == nullptr || id < 0 || (idCount != kCallbackIdsUnbounded && id >= idCount)) {
    setSubsystemError(subsystem, 1, 2);
    return 1;
  }
  CallbackEntry** link = &callbackState.buckets[bucketOf(subsystem, id)];
  // A function is a duplicate when its owner already registered it for this instance or for
  // instance 0; userData is not compared. After instance 0 a registration for 5 is refused, but
  // after 5 one for 0 is accepted.
  for (CallbackEntry* entry = *link; entry; entry = entry->next) {
    if (entry->subsystem != subsystem || entry->id != id) continue;
    if (entry->function == function && (entry->instance == 0 || entry->instance == instance) &&
        (owner == nullptr || entry->owner == owner)) {
      setSubsystemError(subsystem, 3, 0);
      return 1;
    }
  }
  // Only an instance 0 registration blocks an exclusive one, whoever owns it; one for a particular
  // instance does not.
  if (exclusive) {
    for (CallbackEntry* entry = *link; entry; entry = entry->next) {
      if (entry->subsystem == subsystem && entry->id == id && entry->instance == 0) {
        setSubsystemError(subsystem, 3, 1);
        return 1;
      }
    }
  }
  auto* entry = static_cast<CallbackEntry*>(allocLoaderMemory(sizeof(CallbackEntry)));
  if (entry == nullptr) return 1;
  *entry = CallbackEntry{
      subsystem, id,   function, instance, reinterpret_cast<uintptr_t>(userData), static_cast<uint8_t>(direct ? 1 : 0),
      nullptr,   owner};
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  return 0;
}

int addCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive) {
  return addCallbackEntry(subsystem, idCount, id, function, userData, exclusive, 0, false, currentGameThread());
}

int addCallbackForThread(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData,
                         bool exclusive, GameThread* owner) {
  return addCallbackEntry(subsystem, idCount, id, function, userData, exclusive, 0, false, owner);
}

int addInstanceCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive,
                        uint32_t instance) {
  return addCallbackEntry(subsystem, idCount, id, function, userData, exclusive, instance, false, currentGameThread());
}

int addDirectCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive) {
  return addCallbackEntry(subsystem, idCount, id, function, userData, exclusive, 0, true, nullptr);
}

int removeCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, uint32_t instance) {
  (void)idCount;
  if (!callbacksRun()) return 1;
  if (id == -1) return removeMatching(subsystem, -1, instance, nullptr, currentGameThread());
  return removeMatching(subsystem, id, instance, function, currentGameThread());
}

void removeInstanceCallbacks(uint32_t subsystem, uint32_t instance) {
  if (!callbacksRun()) return;
  removeMatching(subsystem, -1, instance, nullptr, currentGameThread());
}

void removeAllCallbacks() {
  for (uint32_t bucket = 0; bucket < kCallbackBucketCount; ++bucket) {
    removeMatchingInBucket(bucket, 0xFFFFFFFFu, -1, 0, nullptr, nullptr);
  }
}

void removeThreadCallbacks(GameThread* thread) {
  if (callbacksRun() && thread != nullptr) {
    for (uint32_t bucket = 0; bucket < kCallbackBucketCount; ++bucket) {
      removeMatchingInBucket(bucket, 0xFFFFFFFFu, -1, 0, nullptr, thread);
    }
  }
  // The queue part depends on the mutex alone. Copies are unlinked one at a time, so each is freed
  // without holding the lock.
  if (callbackState.queueMutex == nullptr) return;
  for (;;) {
    QueuedEvent* queued = unlinkFirstQueuedFor(thread);
    if (queued == nullptr) return;
    freeQueued(queued);
  }
}

int isCallbackRegistered(uint32_t subsystem, int32_t id, uint32_t instance, GameThread* owner) {
  for (CallbackEntry* entry = callbackState.buckets[bucketOf(subsystem, id)]; entry; entry = entry->next) {
    if (entry->subsystem == subsystem && entry->id == id && (entry->instance == 0 || entry->instance == instance) &&
        (owner == nullptr || entry->owner == owner)) {
      return 1;
    }
  }
  return 0;
}

void initCallbackEvent(CallbackEvent* event, uint32_t subsystem, int32_t id) {
  *event = CallbackEvent{};
  event->size = kCallbackEventBaseSize;
  event->subsystem = subsystem;
  event->id = id;
  event->timeStamp = getElapsedMs();
}

int dispatchCallbackEvent(CallbackEvent* event, uintptr_t* result) {
  if (!callbacksRun()) return 1;
  return dispatchEvent(event, result);
}

// Queues one copy per owning thread, not per registration: two functions of thread A and one of
// thread B make two copies. Registrations added or removed before delivery count as they stand
// then. An event without a matching registration is a success.
int queueCallbackEvent(CallbackEvent* event) {
  if (!callbacksRun() || !isGameRunning()) return 1;
  GameThread* self = currentGameThread();
  EntryCopies copies;
  collect(
      *event,
      [&](const CallbackEntry& entry) {
        return entry.subsystem == event->subsystem && entry.id == event->id && instanceMatches(entry, *event);
      },
      copies);
  if (copies.failed) return 1;
  if (copies.count == 0) {
    postDispatchWake(nullptr);
    return 0;
  }
  ThreadState* state = getThreadState();
  // With inYieldPump set and every match owned by this thread, the event is dispatched at once and
  // the return value is that of the dispatch. callGameFunction clears the flag, so a game
  // function's own events are queued unless the flag is set again.
  if (state != nullptr && state->inYieldPump) {
    bool allOwn = true;
    for (uint32_t i = 0; i < copies.count; ++i) {
      if (self != nullptr && copies.entries[i].owner != self) allOwn = false;
    }
    if (allOwn) return dispatchEvent(event, nullptr);
  }
  // Each round serves one owner, searching from the last copy, and the loop ends when no owner is
  // left. Owners A, B, A give one copy for A, which clears entries 0 and 2, then one for B.
  for (;;) {
    GameThread* owner = nullptr;
    for (uint32_t i = copies.count; i-- > 0;) {
      if (copies.entries[i].owner != nullptr) {
        owner = copies.entries[i].owner;
        break;
      }
    }
    if (owner == nullptr) break;
    // The owner is cleared before the allocation, so a failed one goes on to the next owner
    // instead of finding the same one forever.
    for (uint32_t i = 0; i < copies.count; ++i) {
      if (copies.entries[i].owner == owner) copies.entries[i].owner = nullptr;
    }
    auto* queued = static_cast<QueuedEvent*>(allocLoaderMemory(sizeof(QueuedEvent) + event->dataSize));
    if (queued == nullptr) continue;  // reported by the loader heap; this owner misses the event
    queued->event = *event;
    queued->event.timeStamp = getElapsedMs();
    // The data is copied behind the struct, so the poster may reuse its buffer once this returns.
    // With dataSize 0 the pointer is passed on unchanged.
    if (event->dataSize != 0) {
      std::memcpy(queued + 1, event->data, event->dataSize);
      queued->event.data = queued + 1;
    }
    queued->target = owner;
    lockMutexObject(callbackState.queueMutex, -1);
    if (callbackState.queueTail != nullptr)
      callbackState.queueTail->next = queued;
    else
      callbackState.queueHead = queued;
    callbackState.queueTail = queued;
    unlockMutexObject(callbackState.queueMutex);
    wakeFromCallback(owner);
  }
  return 0;
}

// The event can live on the stack because queueing copies it; 16 bytes of data give a size of 40.
// The completion travels with each copy, so with two owning threads it can run once on each.
int postCallbackEvent(uint32_t subsystem, int32_t id, const void* data, uint32_t dataSize, uint32_t instance,
                      bool oneShot, GameFunction completion, void* completionUserData) {
  CallbackEvent event;
  initCallbackEvent(&event, subsystem, id);
  event.data = const_cast<void*>(data);
  event.dataSize = dataSize;
  event.size = kCallbackEventBaseSize + dataSize;
  event.instance = instance;
  event.flags = oneShot ? kCallbackEventOneShot : 0;
  event.completion = completion;
  event.completionUserData = completionUserData;
  return queueCallbackEvent(&event);
}

// Looks for the next copy after each dispatch, so events that a called function queues for this
// same thread are delivered in this call too. The copy is freed after dispatch, because the
// functions may receive a pointer into it.
void deliverQueuedEvents() {
  if (callbackState.queueMutex == nullptr) return;
  GameThread* self = currentGameThread();
  for (;;) {
    QueuedEvent* queued = unlinkFirstQueuedFor(self);
    if (queued == nullptr) return;
    dispatchEvent(&queued->event, nullptr);
    freeQueued(queued);
  }
}

uint32_t countQueuedEvents(GameThread* target) {
  if (callbackState.queueMutex == nullptr) return 0;
  uint32_t count = 0;
  lockMutexObject(callbackState.queueMutex, -1);
  for (QueuedEvent* queued = callbackState.queueHead; queued; queued = queued->next) {
    if (target == nullptr || queued->target == target) ++count;
  }
  unlockMutexObject(callbackState.queueMutex);
  return count;
}

// The called function may use the API and change the thread's state fields, so they are saved and
// put back around the call. Other threads can change the registry meanwhile, which is why dispatch
// must not hold pointers to live entries.
uint64_t callGameFunction(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5) {
  ThreadState* state = getThreadState();
  uint32_t savedFunction = 0;
  uint8_t savedPump = 0;
  if (state != nullptr) {
    savedFunction = state->currentApiFunction;
    savedPump = state->inYieldPump;
    state->inYieldPump = 0;
  }
  callbackEnter();
  uint64_t result = hostServices().callOnGameStack(function, a1, a2, a3, a4, a5, 0);
  callbackLeave();
  if (state != nullptr) {
    state->currentApiFunction = savedFunction;
    state->inYieldPump = savedPump;
  }
  return result;
}

// The id count is an exclusive upper bound: with 3, ids 0 to 2 are accepted and 3 sets an error.
#define DEFINE_SUBSYSTEM_CALLBACKS(Name, index, idCount)                \
  int add##Name##Callback(int32_t id, void* function, void* userData) { \
    return addFor(index, idCount, id, function, userData);              \
  }                                                                     \
  int remove##Name##Callback(int32_t id, void* function) { return removeFor(index, idCount, id, function); }

DEFINE_SUBSYSTEM_CALLBACKS(Audio, kErrorIndexAudio, 3)
DEFINE_SUBSYSTEM_CALLBACKS(Debug, kErrorIndexDebug, 2)
DEFINE_SUBSYSTEM_CALLBACKS(Surface, kErrorIndexSurface, 3)
DEFINE_SUBSYSTEM_CALLBACKS(GL, kErrorIndexGL, 2)
DEFINE_SUBSYSTEM_CALLBACKS(Keyboard, kErrorIndexKeyboard, 2)
DEFINE_SUBSYSTEM_CALLBACKS(Video, kErrorIndexVideo, 3)

int addSocketCallback(int32_t id, void* function, void* userData) {
  return addFor(kErrorIndexSocket, 5, id, function, userData);
}

int removeSocketCallbacks(int32_t id, void* function) { return removeFor(kErrorIndexSocket, 5, id, function); }

// A null function removes instead of adding. The socket serves as the instance, so removal takes
// whatever function was set for it, and id -1 clears every id.
int setSocketCallback(uint32_t socket, int32_t id, void* function, void* userData) {
  if (function != nullptr) {
    return addInstanceCallback(kErrorIndexSocket, 5, id, function, userData, true, socket);
  }
  if (id > 4) {
    setSubsystemError(kErrorIndexSocket, 1, 2);
    return 1;
  }
  int result = callbacksRun() ? removeMatching(kErrorIndexSocket, id, socket, nullptr, currentGameThread()) : 1;
  if (result != 0) setSubsystemError(kErrorIndexSocket, 4, 0);
  return result;
}

}  // namespace k7r
