/*
 * Exercises callback registration, dispatch and queueing: which functions run for an event, in
 * what order, on which thread, with which words, and which error a failed call leaves behind. The
 * game functions defined here do no work of their own but append to one mutex-guarded log, which
 * the fixture empties before a test and the test then compares with its expectation. The simpler
 * tests dispatch or post on the test's own thread. The queue tests raise the event on a plain
 * thread, count the copies waiting for the game threads that registered, and then let each owner
 * deliver its own, with handoffs fixing the order between threads.
 */
#include "runtime/kernel/callbacks.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exec_test_support.h"

using namespace k7r;

namespace {

constexpr uint32_t kAudio = kErrorIndexAudio;

// One log entry. Only three of a game function's six words are kept, and the thread id lets the
// queue tests prove where a function ran.
struct Call {
  std::string function;
  uintptr_t first;
  uintptr_t second;
  uintptr_t third;
  std::thread::id thread;
};

// Guards calls, since game functions may record from several threads in one test. It is not
// recursive: code that holds it must read calls directly, because calledNames() locks it again.
std::mutex callsMutex;
std::vector<Call> calls;

// The name is copied into a std::string, so a caller may pass text that is freed after the call,
// as payloadReader does with event data.
void record(const char* name, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
  std::lock_guard<std::mutex> guard(callsMutex);
  calls.push_back({name, a1, a2, a3, std::this_thread::get_id()});
}

std::vector<std::string> calledNames() {
  std::lock_guard<std::mutex> guard(callsMutex);
  std::vector<std::string> names;
  for (const Call& call : calls) names.push_back(call.function);
  return names;
}

// Returns 11 where functionB returns 22, so a dispatch result shows which of the two ran last.
uint64_t functionA(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t, uintptr_t, uintptr_t) {
  record("A", a1, a2, a3);
  return 11;
}

uint64_t functionB(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t, uintptr_t, uintptr_t) {
  record("B", a1, a2, a3);
  return 22;
}

// Checks that the one-shot rule removed it before the call, then registers
// itself again.
uint64_t reRegistering(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t, uintptr_t, uintptr_t) {
  // The query has to come before addCallback below; afterwards the function would find its own new
  // registration and log "still-registered" every time.
  record(isCallbackRegistered(kAudio, 1, 0, nullptr) ? "still-registered" : "removed-first", a1, a2, a3);
  addCallback(kAudio, 3, 1, reinterpret_cast<void*>(reRegistering), nullptr, false);
  return 0;
}

// Reads the event data while the call lasts: a queued copy's data is freed
// after its dispatch.
uint64_t payloadReader(uintptr_t data, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Logs the event data itself as the name, so the data must be text ending in a zero byte. The
  // user data goes into first, not second as with functionA.
  record(reinterpret_cast<const char*>(data), userData, 0, 0);
  return 0;
}

// Six words do not fit one log entry, so a completion leaves two: (subsystem, id, instance), then
// (result, user data, event data). Tests that count calls must allow for both.
uint64_t completion(uintptr_t subsystem, uintptr_t id, uintptr_t data, uintptr_t instance, uintptr_t result,
                    uintptr_t userData) {
  record("completion", subsystem, id, instance);
  record("completion-result", result, userData, data);
  return 0;
}

void* fn(GameFunction function) { return reinterpret_cast<void*>(function); }
// Turns a small number into user data. It is only compared after coming back as a word, never
// dereferenced.
void* word(uintptr_t value) { return reinterpret_cast<void*>(value); }

class Callbacks : public exec_test::ExecServices {
 protected:
  // The log is a global that outlives each fixture object, so entries of the previous test must be
  // dropped here.
  void SetUp() override {
    ExecServices::SetUp();
    std::lock_guard<std::mutex> guard(callsMutex);
    calls.clear();
  }

  // Raises an event on the calling thread. The fields are set after initCallbackEvent so that it
  // cannot overwrite them, and the completion's user data is fixed at 77 for tests to recognise.
  static int dispatch(uint32_t subsystem, int32_t id, uint32_t instance = 0, uint32_t flags = 0,
                      uintptr_t* result = nullptr, GameFunction done = nullptr) {
    CallbackEvent event;
    initCallbackEvent(&event, subsystem, id);
    event.instance = instance;
    event.flags = flags;
    event.completion = done;
    event.completionUserData = word(77);
    return dispatchCallbackEvent(&event, result);
  }
};

TEST_F(Callbacks, ADuplicateRegistrationFailsWithError3AndBothFunctionsRunInOrder) {
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionB), word(2), false), 0);
  // The same id, function and user data again: the call fails and the first registration stays
  // single, which is why B appears only once in the log below.
  EXPECT_EQ(addCallback(kAudio, 3, 1, fn(functionB), word(2), false), 1);
  EXPECT_EQ(takeAudioError(), 3);
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionA), word(1), false), 0);
  uintptr_t result = 0;
  EXPECT_EQ(dispatch(kAudio, 1, 0, 0, &result), 0);
  EXPECT_EQ(calledNames(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(result, 11u);          // the last function called
  EXPECT_EQ(calls[0].second, 2u);  // (event data, user data) without an instance
}

TEST_F(Callbacks, BadRegistrationsAreError1) {
  // Ids 3 and -2 lie outside audio's 0 to 2, and the last case has a valid id but a null function.
  // The error is taken after each call so that one failure cannot pass for the next.
  EXPECT_EQ(addCallback(kAudio, 3, 3, fn(functionA), nullptr, false), 1);
  EXPECT_EQ(takeAudioError(), 1);
  EXPECT_EQ(addCallback(kAudio, 3, -2, fn(functionA), nullptr, false), 1);
  EXPECT_EQ(takeAudioError(), 1);
  EXPECT_EQ(addCallback(kAudio, 3, 0, nullptr, nullptr, false), 1);
  EXPECT_EQ(takeAudioError(), 1);
}

TEST_F(Callbacks, AOneShotEventRemovesItsRegistrationsBeforeCallingThem) {
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(reRegistering), nullptr, false), 0);
  EXPECT_EQ(dispatch(kAudio, 1, 0, kCallbackEventOneShot), 0);
  EXPECT_EQ(dispatch(kAudio, 1, 0, kCallbackEventOneShot), 0);  // registered again by itself
  EXPECT_EQ(calledNames(), (std::vector<std::string>{"removed-first", "removed-first"}));
}

TEST_F(Callbacks, DispatchWithNoMatchReturns1AndSkipsTheCompletion) {
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionA), nullptr, false), 0);
  EXPECT_EQ(dispatch(kAudio, 2, 0, 0, nullptr, completion), 1);
  // An empty log covers both functions: neither functionA, registered for id 1, nor the completion
  // ran for id 2.
  EXPECT_TRUE(calledNames().empty());
}

TEST_F(Callbacks, TheCompletionGetsTheEventAndTheLastResult) {
  ASSERT_EQ(addInstanceCallback(kAudio, 3, 0, fn(functionA), word(5), false, 9), 0);
  EXPECT_EQ(dispatch(kAudio, 0, 9, 0, nullptr, completion), 0);
  // One entry from functionA and two from the completion. The 11 in calls[2] is functionA's return
  // value, passed on as the result.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first, 9u);  // (instance, data, user data) with an instance
  EXPECT_EQ(calls[0].third, 5u);
  EXPECT_EQ(calls[1].first, kAudio);
  EXPECT_EQ(calls[1].second, 0u);
  EXPECT_EQ(calls[1].third, 9u);
  EXPECT_EQ(calls[2].first, 11u);
  EXPECT_EQ(calls[2].second, 77u);
}

TEST_F(Callbacks, InstanceRegistrationsSeeOnlyTheirInstance) {
  ASSERT_EQ(addInstanceCallback(kAudio, 3, 0, fn(functionA), nullptr, false, 4), 0);
  ASSERT_EQ(addCallback(kAudio, 3, 0, fn(functionB), nullptr, false), 0);
  // The event is for instance 5, so the registration for instance 4 is passed over while the one
  // without an instance still matches.
  EXPECT_EQ(dispatch(kAudio, 0, 5), 0);
  EXPECT_EQ(calledNames(), (std::vector<std::string>{"B"}));
}

// Each N yields a separate function that logs and returns its own number, so the log shows the
// exact call order.
template <int N>
uint64_t numbered(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t, uintptr_t, uintptr_t) {
  record(std::to_string(N).c_str(), a1, a2, a3);
  return N;
}

template <int... N>
std::vector<GameFunction> numberedFunctions(std::integer_sequence<int, N...>) {
  return {numbered<N>...};
}

TEST_F(Callbacks, MoreThanTenMatchingRegistrationsAreAllCalledInOrder) {
  const std::vector<GameFunction> functions = numberedFunctions(std::make_integer_sequence<int, 12>{});
  std::vector<std::string> expected;
  for (size_t i = 0; i < functions.size(); ++i) {
    ASSERT_EQ(addCallback(kAudio, 3, 2, fn(functions[i]), word(i), false), 0);
    expected.push_back(std::to_string(i));
  }
  uintptr_t result = 0;
  EXPECT_EQ(dispatch(kAudio, 2, 0, 0, &result), 0);
  EXPECT_EQ(calledNames(), expected);
  // This 11 comes from numbered<11>, the last of the twelve, numbered from 0.
  EXPECT_EQ(result, 11u);
}

TEST_F(Callbacks, RemovalWithIdMinusOneTakesEveryIdOfTheSubsystem) {
  ASSERT_EQ(addCallback(kAudio, 3, 0, fn(functionA), nullptr, false), 0);
  ASSERT_EQ(addCallback(kAudio, 3, 2, fn(functionB), nullptr, false), 0);
  ASSERT_EQ(addCallback(kErrorIndexVideo, 3, 0, fn(functionA), nullptr, false), 0);
  // Id -1 with a null function takes both audio registrations, though their functions differ. The
  // video one stays, and the repeat below returns 1 because nothing is left to remove.
  EXPECT_EQ(removeCallback(kAudio, 3, -1, nullptr, 0), 0);
  EXPECT_EQ(isCallbackRegistered(kAudio, 0, 0, nullptr), 0);
  EXPECT_EQ(isCallbackRegistered(kAudio, 2, 0, nullptr), 0);
  EXPECT_EQ(isCallbackRegistered(kErrorIndexVideo, 0, 0, nullptr), 1);
  EXPECT_EQ(removeCallback(kAudio, 3, -1, nullptr, 0), 1);
}

TEST_F(Callbacks, AnExclusiveSocketRegistrationFailsBesideAnEverySocketOne) {
  ASSERT_EQ(addSocketCallback(1, fn(functionA), nullptr), 0);
  // Event 1 already has a registration for every socket, so socket 7 is refused with error 3.
  // Event 2 is free and succeeds. A null function then removes that registration, a second removal
  // finds none (error 4), and id 5 is out of range (error 1).
  EXPECT_EQ(setSocketCallback(7, 1, fn(functionB), nullptr), 1);
  EXPECT_EQ(takeSocketError(), 3);
  EXPECT_EQ(setSocketCallback(7, 2, fn(functionB), nullptr), 0);
  EXPECT_EQ(setSocketCallback(7, 2, nullptr, nullptr), 0);
  EXPECT_EQ(setSocketCallback(7, 2, nullptr, nullptr), 1);
  EXPECT_EQ(takeSocketError(), 4);
  EXPECT_EQ(setSocketCallback(7, 5, nullptr, nullptr), 1);
  EXPECT_EQ(takeSocketError(), 1);
}

// The entry points of one subsystem. Valid ids run from 0 to idCount - 1, and takeError reads that
// subsystem's own error.
struct SubsystemEntries {
  const char* name;
  int (*add)(int32_t, void*, void*);
  int (*remove)(int32_t, void*);
  int32_t (*takeError)();
  int32_t idCount;
};

// Callbacks already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second test base.
class SubsystemCallbackEntries : public Callbacks, public ::testing::WithParamInterface<SubsystemEntries> {};

TEST_P(SubsystemCallbackEntries, CheckIdsAndReportMissesUnderTheirOwnIndex) {
  const SubsystemEntries& entries = GetParam();
  EXPECT_EQ(entries.add(entries.idCount, fn(functionA), nullptr), 1);
  EXPECT_EQ(entries.takeError(), 1);
  ASSERT_EQ(entries.add(entries.idCount - 1, fn(functionA), nullptr), 0);
  EXPECT_EQ(entries.remove(entries.idCount, fn(functionA)), 1);
  EXPECT_EQ(entries.takeError(), 1);
  // A valid id with nothing registered gives error 4, not 1. Every idCount in the table is at
  // least 2, so the function registered on idCount - 1 is never on id 0; for audio it sits on id
  // 2.
  EXPECT_EQ(entries.remove(0, fn(functionA)), 1);
  EXPECT_EQ(entries.takeError(), 4);
  EXPECT_EQ(entries.remove(entries.idCount - 1, fn(functionA)), 0);
  ASSERT_EQ(entries.add(0, fn(functionA), nullptr), 0);
  ASSERT_EQ(entries.add(0, fn(functionB), nullptr), 0);
  EXPECT_EQ(entries.remove(-1, nullptr), 0);  // whatever the function
  EXPECT_EQ(entries.remove(-1, nullptr), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubsystemCallbackEntries,
    ::testing::Values(SubsystemEntries{"Audio", addAudioCallback, removeAudioCallback, takeAudioError, 3},
                      SubsystemEntries{"Debug", addDebugCallback, removeDebugCallback, takeDebugError, 2},
                      SubsystemEntries{"Surface", addSurfaceCallback, removeSurfaceCallback, takeSurfaceError, 3},
                      SubsystemEntries{"GL", addGLCallback, removeGLCallback, takeGLError, 2},
                      SubsystemEntries{"Keyboard", addKeyboardCallback, removeKeyboardCallback, takeKeyboardError, 2},
                      SubsystemEntries{"Video", addVideoCallback, removeVideoCallback, takeVideoError, 3},
                      SubsystemEntries{"Socket", addSocketCallback, removeSocketCallbacks, takeSocketError, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Callbacks, AnEventQueuedWhileNoGameRunsIsDropped) {
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionA), nullptr, false), 0);
  getDeviceState()->gameRunning = 0;
  EXPECT_EQ(postCallbackEvent(kAudio, 1, nullptr, 0, 0, false, nullptr, nullptr), 1);
  // The game is marked as running again before delivery, so an event that had been held back
  // instead of dropped would show up in the log.
  getDeviceState()->gameRunning = 1;
  deliverQueuedEvents();
  EXPECT_TRUE(calledNames().empty());
}

TEST_F(Callbacks, AThreadInItsYieldPumpGetsItsOwnEventsAtOnce) {
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionA), nullptr, false), 0);
  // With this flag set the post calls the function before it returns, leaving nothing in the
  // queue.
  getThreadState()->inYieldPump = 1;
  EXPECT_EQ(postCallbackEvent(kAudio, 1, nullptr, 0, 0, false, nullptr, nullptr), 0);
  EXPECT_EQ(calledNames(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(countQueuedEvents(nullptr), 0u);
  EXPECT_EQ(getThreadState()->inYieldPump, 1);  // restored after the call
}

TEST_F(Callbacks, DirectRegistrationsRunOnThePlatformThreadThatRaisesTheEvent) {
  ASSERT_EQ(addDirectCallback(kAudio, 3, 1, fn(functionA), word(3), false), 0);
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionB), nullptr, false), 0);
  // This thread never enters a GameThreadScope, so it stands for a platform thread. It is joined
  // before the log is read.
  std::thread platform([] {
    CallbackEvent event;
    initCallbackEvent(&event, kAudio, 1);
    dispatchCallbackEvent(&event, nullptr);
  });
  platform.join();
  EXPECT_EQ(calledNames(), (std::vector<std::string>{"A"}));  // the game function is not called there
}

// Two game threads register for one event; a platform thread raises it.
class CallbackQueue : public Callbacks {
 protected:
  GameThread* self() { return currentGameThread(); }
};

TEST_F(CallbackQueue, AnEventFromAPlatformThreadReachesEachOwnerOnceAtItsYield) {
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(payloadReader), word(1), false), 0);
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionB), word(2), false), 0);
  exec_test::Handoff<GameThread*> otherRegistered;
  exec_test::Handoff<bool> posted;
  exec_test::Handoff<bool> otherDelivered;
  // The scope makes this a game thread that owns its registration. It waits for posted, so its
  // copy is already queued when it delivers.
  std::thread other([&] {
    exec_test::GameThreadScope scope;
    addCallback(kAudio, 3, 1, fn(payloadReader), word(3), false);
    otherRegistered.set(currentGameThread());
    posted.get();
    deliverQueuedEvents();
    otherDelivered.set(true);
  });
  GameThread* otherThread = otherRegistered.get();

  char payload[4] = {'a', 'b', 'c', 0};
  std::thread platform([&] { EXPECT_EQ(postCallbackEvent(kAudio, 1, payload, 4, 0, false, nullptr, nullptr), 0); });
  platform.join();
  payload[0] = 'x';  // the queued copies hold their own data
  // One copy per owning thread, not per registration: this thread registered two functions, and
  // its single copy later runs both.
  EXPECT_EQ(countQueuedEvents(self()), 1u);
  EXPECT_EQ(countQueuedEvents(otherThread), 1u);
  EXPECT_TRUE(calledNames().empty());

  posted.set(true);
  // The other thread finishes delivering before this one starts, which fixes its entry as
  // calls[0].
  otherDelivered.get();
  other.join();
  deliverQueuedEvents();

  // The lock is held to the end of the test, so calls is read directly here.
  std::lock_guard<std::mutex> guard(callsMutex);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].function, "abc");  // the other thread's, on that thread
  EXPECT_EQ(calls[0].first, 3u);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[1].function, "abc");
  EXPECT_EQ(calls[1].first, 1u);
  EXPECT_EQ(calls[1].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[2].function, "B");
  EXPECT_EQ(countQueuedEvents(nullptr), 0u);
}

TEST_F(CallbackQueue, CopiesForAnEndedThreadAreDiscardedAndOthersStay) {
  ASSERT_EQ(addCallback(kAudio, 3, 1, fn(functionA), nullptr, false), 0);
  exec_test::Handoff<GameThread*> registered;
  exec_test::Handoff<bool> posted;
  std::thread other([&] {
    exec_test::GameThreadScope scope;
    addCallback(kAudio, 3, 1, fn(functionB), nullptr, false);
    registered.set(currentGameThread());
    // Keeps the thread and its registration alive until the event is queued and counted; otherwise
    // there would be no copy to discard.
    posted.get();
    // The thread core's end of a game thread.
    removeThreadCallbacks(currentGameThread());
  });
  GameThread* otherThread = registered.get();
  std::thread platform([] { postCallbackEvent(kAudio, 1, nullptr, 0, 0, false, nullptr, nullptr); });
  platform.join();
  // Must be checked before posted is set, since the other thread then removes its registrations
  // and their queued copies.
  ASSERT_EQ(countQueuedEvents(otherThread), 1u);
  posted.set(true);
  other.join();
  EXPECT_EQ(countQueuedEvents(otherThread), 0u);
  EXPECT_EQ(countQueuedEvents(self()), 1u);
  EXPECT_EQ(isCallbackRegistered(kAudio, 1, 0, otherThread), 0);
  deliverQueuedEvents();
  EXPECT_EQ(calledNames(), (std::vector<std::string>{"A"}));
}

TEST_F(CallbackQueue, CallGameFunctionKeepsTheThreadsApiFunctionAndPumpFlag) {
  ThreadState* state = getThreadState();
  state->currentApiFunction = 340;
  state->inYieldPump = 1;
  // Static so that the lambda can use it without a capture; a lambda with captures would not
  // convert to a plain function pointer. The starting value 9 is neither flag value, so a 0
  // afterwards proves that the lambda ran.
  static uint8_t pumpSeen;
  pumpSeen = 9;
  uint64_t result = callGameFunction(
      [](uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t a6) -> uint64_t {
        pumpSeen = getThreadState()->inYieldPump;
        // Packs the first word into the high half and the sixth into the low half. With 5 passed
        // first and no sixth word given, the result is 0x500000000.
        return (uint64_t{a1} << 32) | a6;
      },
      5, 0, 0, 0, 0);
  EXPECT_EQ(result, uint64_t{5} << 32);  // the sixth word is 0
  // The flag is cleared while the game function runs and is back at 1 once the call returns.
  EXPECT_EQ(pumpSeen, 0);
  EXPECT_EQ(state->currentApiFunction, 340u);
  EXPECT_EQ(state->inYieldPump, 1);
}

}  // namespace
