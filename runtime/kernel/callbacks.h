// Callback registry and event dispatch (Callbacks subsystem, bit 0x1000000).
//
// Games register functions per (subsystem, event id, instance). A
// registration belongs to the thread that made it, and its function is only
// ever called on that thread: an event raised on the owning thread is
// dispatched at once, one raised elsewhere is copied into the owner's queue
// and delivered at its next yield. Game functions are called through
// callGameFunction, with the API lock given up for the duration.
#pragma once

#include <cstdint>

#include "runtime/kernel/service_table.h"

namespace k7r {

// Marks a one-shot event: the registrations it reaches are removed first.
constexpr uint32_t kCallbackEventOneShot = 2;
// Size of the fixed fields of an event, as the size field counts them.
constexpr uint32_t kCallbackEventBaseSize = 24;
constexpr uint32_t kCallbackBucketCount = 128;

struct CallbackEvent {
  void* data;
  uint32_t dataSize;
  uint32_t instance;        // handle the event is about, 0 for none
  GameFunction completion;  // called directly after dispatch, or null
  void* completionUserData;
  uint32_t flags;
  uint32_t size;       // 24 + data size
  uint32_t subsystem;  // error index or an extension's name hash
  int32_t id;
  uint32_t reserved;
  uint64_t timeStamp;  // getElapsedMs when made (renewed when queued)
};

int initCallbacks();
void terminateCallbacks();

// Id count of internal registrations whose ids are not bounded.
constexpr int32_t kCallbackIdsUnbounded = 0;

int addCallbackEntry(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive,
                     uint32_t instance, bool direct, GameThread* owner);
int addCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive);
int addCallbackForThread(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData,
                         bool exclusive, GameThread* owner);
int addInstanceCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive,
                        uint32_t instance);
// A runtime function, called directly on the raising thread with no stack
// switch and no release of the API lock; it has no owner.
int addDirectCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive);

// Id -1 removes the calling thread's registrations of every id of the
// subsystem for the instance, whatever the function. 0 when something went.
int removeCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, uint32_t instance);
void removeInstanceCallbacks(uint32_t subsystem, uint32_t instance);
void removeAllCallbacks();
// A game thread ended: its registrations go and its queued copies are freed.
void removeThreadCallbacks(GameThread* thread);
int isCallbackRegistered(uint32_t subsystem, int32_t id, uint32_t instance, GameThread* owner);

void initCallbackEvent(CallbackEvent* event, uint32_t subsystem, int32_t id);
// 0 when a registration matched (result: the last called function's low
// result word), 1 when none did.
int dispatchCallbackEvent(CallbackEvent* event, uintptr_t* result);
// 1 when the Callbacks subsystem or the game does not run.
int queueCallbackEvent(CallbackEvent* event);
int postCallbackEvent(uint32_t subsystem, int32_t id, const void* data, uint32_t dataSize, uint32_t instance,
                      bool oneShot, GameFunction completion, void* completionUserData);
// Dispatches, in posting order, the queued copies for the calling thread.
void deliverQueuedEvents();
// Number of copies queued for the thread (all threads when null).
uint32_t countQueuedEvents(GameThread* target);

uint64_t callGameFunction(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5);

// Subsystem registrations of the function table: instance 0, owned by the
// caller; an id -1 removal removes all of the caller's for the subsystem.
int addAudioCallback(int32_t id, void* function, void* userData);
int removeAudioCallback(int32_t id, void* function);
int addDebugCallback(int32_t id, void* function, void* userData);
int removeDebugCallback(int32_t id, void* function);
int addSurfaceCallback(int32_t id, void* function, void* userData);
int removeSurfaceCallback(int32_t id, void* function);
int addGLCallback(int32_t id, void* function, void* userData);
int removeGLCallback(int32_t id, void* function);
int addKeyboardCallback(int32_t id, void* function, void* userData);
int removeKeyboardCallback(int32_t id, void* function);
int addVideoCallback(int32_t id, void* function, void* userData);
int removeVideoCallback(int32_t id, void* function);
int addSocketCallback(int32_t id, void* function, void* userData);
int removeSocketCallbacks(int32_t id, void* function);
int setSocketCallback(uint32_t socket, int32_t id, void* function, void* userData);

}  // namespace k7r
