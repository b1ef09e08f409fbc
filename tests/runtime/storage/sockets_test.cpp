/*
 * Drives the socket calls against real loopback and Unix sockets and checks their results, their
 * recorded error codes and their callbacks. The callbacks append to one shared list, `events`, and
 * the tests expect nothing there until a yield. `yieldUntil` plays that part by polling the
 * sockets and delivering the queued events until the wanted one is listed. After a call that
 * should fail, a test takes the socket error before making the next call, so that each code
 * belongs to a known failure.
 */
#include "runtime/storage/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../kernel/exec_test_support.h"
#include "../kernel/service_test_support.h"
#include "ScratchFolder.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_system.h"

using namespace k7r;

namespace {

struct Event {
  int32_t id;
  uintptr_t instance;
  uintptr_t data;
  uint32_t word;  // the first word of the data, when there is data
};
std::vector<Event> events;

// The callback's arguments carry no event id, so each id gets its own instantiation with the id
// built in. Only a connect event has its first data word copied, and that happens during the call,
// so the checks never read through the data pointer afterwards.
template <int32_t Id>
uint64_t onInstanceEvent(uintptr_t instance, uintptr_t data, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  uint32_t word = 0;
  if (data != 0 && Id == kSocketEventConnect) std::memcpy(&word, reinterpret_cast<const void*>(data), sizeof word);
  events.push_back({Id, instance, data, word});
  return 0;
}

// A look-up belongs to no socket: the first argument is already the data, and the instance is
// recorded as 0.
uint64_t onLookup(uintptr_t data, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  events.push_back({kSocketEventLookup, 0, data, 0});
  return 0;
}

void* fn(GameFunction function) { return reinterpret_cast<void*>(function); }

constexpr uint32_t kSubsystems =
    kSubsystemTimer | kSubsystemCallbacks | kSubsystemExt | kSubsystemConfig | kSubsystemSocket;

class SocketsTest : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    // The list is global and outlives each fixture, so events of an earlier test would otherwise
    // satisfy this one's waits.
    events.clear();
    registerExecSubsystems();
    registerStorageSubsystems();
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    ASSERT_NO_FATAL_FAILURE(exec_test::startRunningGame(kSubsystems));
    // The image version decides the byte order of ports in address records. With major 4 they are
    // in network order, which the tests rely on unless they set an older version themselves.
    getDeviceState()->imageMajor = 4;
    resumeErrorRecording();
  }
  void TearDown() override {
    // The environment belongs to the whole process. Clearing the variable here, which also runs
    // after a failed assertion, keeps a forced port out of later tests.
    unsetenv("AP_CLIENT_PORT");
    exec_test::stopRunningGame(kSubsystems);
  }

  // Yields until an event with this id arrived (the platform pump's part of
  // a yield); false when it never came.
  static bool yieldUntil(int32_t id, uintptr_t instance = 0) {
    // Each round sleeps 1 ms, so 5000 rounds allow at least five seconds. The list is searched
    // before polling, so an event that was already delivered returns true at once.
    for (int round = 0; round < 5000; ++round) {
      for (const Event& event : events) {
        // Instance 0 accepts an event from any socket, and it is the value to use for look-ups,
        // which are recorded with instance 0.
        if (event.id == id && (instance == 0 || event.instance == instance)) return true;
      }
      pollSockets();
      deliverQueuedEvents();
      usleep(1000);
    }
    return false;
  }
  // The pointer leads into the vector, so it must not be kept across a yield or a clear.
  static const Event* find(int32_t id) {
    for (const Event& event : events) {
      if (event.id == id) return &event;
    }
    return nullptr;
  }
  // The port is stored as given, so the caller passes it in network order; 0 leaves the choice to
  // the system.
  static SocketAddress loopback(uint16_t networkPort) {
    SocketAddress address{};
    address.address = htonl(INADDR_LOOPBACK);
    address.port = networkPort;
    return address;
  }
  // A socket bound to 127.0.0.1 with a port of the system's choice.
  static int32_t boundSocket(int32_t type, SocketAddress* local) {
    int32_t handle = createSocket(type, 0);
    // These are non-fatal checks because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns the handle.
    EXPECT_NE(handle, 0);
    SocketAddress address = loopback(0);
    EXPECT_EQ(bindSocket(handle, &address, 1), 0);
    EXPECT_EQ(getSocketLocalAddress(handle, local), 0);
    return handle;
  }
};

TEST_F(SocketsTest, TcpEchoWithNonBlockingConnectAndEvents) {
  SocketAddress serverAddress;
  int32_t server = boundSocket(0, &serverAddress);
  ASSERT_EQ(listenSocket(server, 4), 0);
  SocketAddress peer{};
  // This accept finds no connection and returns 0, but it still leaves its callback registered:
  // the accept event awaited further down comes from this call.
  EXPECT_EQ(acceptSocket(server, &peer, fn(onInstanceEvent<kSocketEventAccept>), nullptr), 0);
  EXPECT_EQ(takeSocketError(), 1000);  // nobody waiting yet

  int32_t client = createSocket(0, 0);
  ASSERT_NE(client, 0);
  // A connect with a callback reports 1 and code 1001 while it is in progress; the outcome arrives
  // later as the event, whose first data word is 0 on success.
  EXPECT_EQ(connectSocket(client, &serverAddress, fn(onInstanceEvent<kSocketEventConnect>), nullptr), 1);
  EXPECT_EQ(takeSocketError(), 1001);
  EXPECT_EQ(find(kSocketEventConnect), nullptr);  // not before a yield
  ASSERT_TRUE(yieldUntil(kSocketEventConnect, static_cast<uintptr_t>(client)));
  EXPECT_EQ(find(kSocketEventConnect)->word, 0u);
  ASSERT_TRUE(yieldUntil(kSocketEventAccept, static_cast<uintptr_t>(server)));

  // The accept event only announces a waiting connection. This second call takes it, and fills
  // `peer` with the client's address.
  int32_t accepted = acceptSocket(server, &peer, nullptr, nullptr);
  ASSERT_NE(accepted, 0);
  EXPECT_EQ(peer.address, htonl(INADDR_LOOPBACK));
  SocketAddress clientLocal;
  ASSERT_EQ(getSocketLocalAddress(client, &clientLocal), 0);
  EXPECT_EQ(peer.port, clientLocal.port);
  // Each end's peer is the other end.
  SocketAddress clientPeer{};
  ASSERT_EQ(getSocketPeerAddress(client, &clientPeer), 0);
  EXPECT_EQ(clientPeer.address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(clientPeer.port, serverAddress.port);
  SocketAddress acceptedPeer{};
  ASSERT_EQ(getSocketPeerAddress(accepted, &acceptedPeer), 0);
  EXPECT_EQ(acceptedPeer.port, clientLocal.port);
  // A listening socket has no peer; no address given is refused.
  EXPECT_EQ(getSocketPeerAddress(server, &acceptedPeer), 1);
  EXPECT_NE(takeSocketError(), 0);
  EXPECT_EQ(getSocketPeerAddress(client, nullptr), 1);
  EXPECT_EQ(takeSocketError(), 1);

  ASSERT_EQ(setSocketCallbackId4(client, fn(onInstanceEvent<kSocketEventWritable>), nullptr), 0);
  ASSERT_TRUE(yieldUntil(kSocketEventWritable, static_cast<uintptr_t>(client)));
  EXPECT_EQ(sendSocket(client, "hello", 5, 0), 5);

  ASSERT_EQ(setSocketCallbackId3(accepted, fn(onInstanceEvent<kSocketEventReadable>), nullptr), 0);
  ASSERT_TRUE(yieldUntil(kSocketEventReadable, static_cast<uintptr_t>(accepted)));
  char buffer[16] = {};
  // Five bytes arrive in a zeroed buffer of 16, so the sixth byte is still 0 and ends the string
  // for the comparison.
  ASSERT_EQ(receiveSocket(accepted, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "hello");
  ASSERT_EQ(sendSocket(accepted, buffer, 5, 0), 5);
  events.clear();
  ASSERT_EQ(setSocketCallbackId3(client, fn(onInstanceEvent<kSocketEventReadable>), nullptr), 0);
  ASSERT_TRUE(yieldUntil(kSocketEventReadable, static_cast<uintptr_t>(client)));
  // Without this the "hello" left from the first read would pass for the echo.
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(receiveSocket(client, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "hello");
  // Nothing more to read: would block, recorded with severity 0.
  EXPECT_EQ(receiveSocket(client, buffer, sizeof buffer, 0), -1);
  // Severity 0 sets a mere "would block" apart from a real misuse, which the bad-handle test
  // expects with severity 2.
  EXPECT_EQ(getThreadState()->errorSlots[kErrorIndexSocket].severity, 0);
  EXPECT_EQ(takeSocketError(), 1000);

  for (int32_t handle : {client, accepted, server}) EXPECT_EQ(closeSocket(handle), 0);
}

TEST_F(SocketsTest, ConnectWithoutCallbackCompletesOnASecondCall) {
  SocketAddress serverAddress;
  int32_t server = boundSocket(0, &serverAddress);
  ASSERT_EQ(listenSocket(server, 4), 0);
  int32_t client = createSocket(0, 0);
  int32_t result = connectSocket(client, &serverAddress, nullptr, nullptr);
  // Nothing polls the sockets in this loop, so the repeated connect call alone has to notice that
  // the connection is made and turn its result to 0.
  for (int round = 0; round < 5000 && result != 0; ++round) {
    usleep(1000);
    result = connectSocket(client, &serverAddress, nullptr, nullptr);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sendSocket(client, "x", 1, 0), 1);
}

TEST_F(SocketsTest, UdpSendToAndReceiveFrom) {
  SocketAddress receiverAddress;
  int32_t receiver = boundSocket(1, &receiverAddress);
  int32_t sender = createSocket(1, 0);
  ASSERT_NE(sender, 0);
  char buffer[8];
  SocketAddress from{};
  // A datagram socket has no local port until it is bound or has sent, so receiving is refused
  // with code 1. The send that follows gives it one, which is then compared with the port the
  // receiver sees.
  EXPECT_EQ(receiveSocketFrom(sender, buffer, sizeof buffer, 0, &from), -1);  // neither bound nor sent
  EXPECT_EQ(takeSocketError(), 1);
  ASSERT_EQ(sendSocketTo(sender, "ping", 4, 0, &receiverAddress), 4);
  ASSERT_EQ(setSocketCallbackId3(receiver, fn(onInstanceEvent<kSocketEventReadable>), nullptr), 0);
  ASSERT_TRUE(yieldUntil(kSocketEventReadable, static_cast<uintptr_t>(receiver)));
  ASSERT_EQ(receiveSocketFrom(receiver, buffer, sizeof buffer, 0, &from), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  SocketAddress senderLocal;
  ASSERT_EQ(getSocketLocalAddress(sender, &senderLocal), 0);
  EXPECT_EQ(from.port, senderLocal.port);
  EXPECT_EQ(from.address, htonl(INADDR_LOOPBACK));

  SocketAddress tcpAddress;
  int32_t tcp = boundSocket(0, &tcpAddress);
  // The datagram calls on a stream socket fail with code 7, in both directions.
  EXPECT_EQ(receiveSocketFrom(tcp, buffer, sizeof buffer, 0, &from), -1);
  EXPECT_EQ(takeSocketError(), 7);
  EXPECT_EQ(sendSocketTo(tcp, "x", 1, 0, &receiverAddress), -1);
  EXPECT_EQ(takeSocketError(), 7);
}

TEST_F(SocketsTest, UnixAbstractNameIsReportedAndReachable) {
  int32_t server = createSocket(0, 1);
  ASSERT_NE(server, 0);
  // The path stays empty, and binding then yields an abstract name of five characters. The record
  // reports it without a marker, while the text form puts "@" in front.
  SocketAddress unnamed{};
  unnamed.local = 1;
  ASSERT_EQ(bindSocket(server, &unnamed, 0), 0);
  SocketAddress local{};
  ASSERT_EQ(getSocketLocalAddress(server, &local), 0);
  EXPECT_EQ(local.local, 1);
  EXPECT_EQ(local.abstract, 1);
  EXPECT_EQ(std::strlen(local.path), 5u);
  EXPECT_EQ(std::string(formatSocketAddress(&local)), std::string("@") + local.path);
  ASSERT_EQ(listenSocket(server, 2), 0);
  int32_t client = createSocket(0, 1);
  // Unlike the TCP connect, this one is expected to finish in a single call, before the server has
  // accepted.
  EXPECT_EQ(connectSocket(client, &local, nullptr, nullptr), 0);
  int32_t accepted = 0;
  for (int round = 0; round < 5000 && accepted == 0; ++round)
    accepted = acceptSocket(server, nullptr, nullptr, nullptr);
  ASSERT_NE(accepted, 0);
  EXPECT_EQ(sendSocket(client, "u", 1, 0), 1);
}

TEST_F(SocketsTest, UnixPathSocketIsRemovedAtClose) {
  const test_scratch::Folder folder("kwtv_socket");
  std::string path = folder.file("socket");
  int32_t server = createSocket(0, 1);
  SocketAddress named{};
  named.local = 1;
  // A path too long for the field would be cut short, and the check for the file at the full path
  // would then fail.
  std::snprintf(named.path, sizeof named.path, "%s", path.c_str());
  ASSERT_EQ(bindSocket(server, &named, 0), 0);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(closeSocket(server), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(SocketsTest, ClientPortFromTheEnvironment) {
  setenv("AP_CLIENT_PORT", "5000", 1);
  int32_t handle = createSocket(1, 0);
  // The record asks for port 0, so the 5000 found afterwards can only come from the environment
  // variable.
  SocketAddress any = loopback(0);
  ASSERT_EQ(bindSocket(handle, &any, 1), 0);
  SocketAddress local;
  ASSERT_EQ(getSocketLocalAddress(handle, &local), 0);
  EXPECT_EQ(ntohs(local.port), 5000);
  EXPECT_STREQ(formatSocketAddress(&local), "127.0.0.1:5000");
  // Binding twice is refused.
  EXPECT_EQ(bindSocket(handle, &any, 1), 1);
  EXPECT_EQ(takeSocketError(), 1);
}

TEST_F(SocketsTest, OldImagesSeeHostOrderPorts) {
  SocketAddress modern;
  int32_t handle = boundSocket(1, &modern);
  // Taken while the image still counts as modern, as the reference for the text made after the
  // switch.
  const std::string text = formatSocketAddress(&modern);
  getDeviceState()->imageMajor = 2;
  getDeviceState()->imageMinor = 3;
  SocketAddress old;
  ASSERT_EQ(getSocketLocalAddress(handle, &old), 0);
  // For port 5000 (0x1388) the old image sees 0x1388 itself, while on a little-endian host the
  // modern record's field reads 0x8813.
  EXPECT_EQ(old.port, ntohs(modern.port));
  // And the text still shows the real port.
  EXPECT_EQ(formatSocketAddress(&old), text);
  // A host-order port given by an old image reaches the right socket.
  int32_t sender = createSocket(1, 0);
  ASSERT_EQ(sendSocketTo(sender, "v", 1, 0, &old), 1);
  ASSERT_EQ(setSocketCallbackId3(handle, fn(onInstanceEvent<kSocketEventReadable>), nullptr), 0);
  ASSERT_TRUE(yieldUntil(kSocketEventReadable, static_cast<uintptr_t>(handle)));
}

TEST_F(SocketsTest, ThirtyThirdSocketIsRefused) {
  std::vector<int32_t> handles;
  for (int i = 0; i < kSocketCount; ++i) {
    int32_t handle = createSocket(1, 0);
    // Handles lie in a fixed range of `kSocketCount` values, one for each slot, so closing one
    // handle makes exactly that number available again.
    ASSERT_GE(handle, kFirstSocketHandle);
    ASSERT_LT(handle, kFirstSocketHandle + kSocketCount);
    handles.push_back(handle);
  }
  EXPECT_EQ(createSocket(1, 0), 0);
  EXPECT_EQ(takeSocketError(), 2);
  ASSERT_EQ(closeSocket(handles[5]), 0);
  EXPECT_EQ(createSocket(1, 0), handles[5]);  // the only free slot
  EXPECT_EQ(getSocketProperty(0), kSocketCount);
}

TEST_F(SocketsTest, HostLookUpOnItsThreadDeliversEventZero) {
  SocketAddress address;
  ASSERT_EQ(lookUpHost("localhost", &address, fn(onLookup), nullptr), 0);
  SocketAddress second;
  // Only one look-up may be pending. No yield has run since the first call, so this one is refused
  // with code 1002 even if the thread already has its answer.
  EXPECT_EQ(lookUpHost("localhost", &second, fn(onLookup), nullptr), 1);
  EXPECT_EQ(takeSocketError(), 1002);
  ASSERT_TRUE(yieldUntil(kSocketEventLookup));
  EXPECT_EQ(find(kSocketEventLookup)->data, reinterpret_cast<uintptr_t>(&address));
  EXPECT_EQ(address.address, htonl(INADDR_LOOPBACK));

  // A cancelled look-up never writes the game's record; a new one works.
  events.clear();
  SocketAddress cancelled;
  ASSERT_EQ(lookUpHost("localhost", &cancelled, fn(onLookup), nullptr), 0);
  cancelHostLookup();
  // The pattern is written after the cancel, so a late write by the abandoned look-up would show
  // as a changed address.
  std::memset(&cancelled, 0xAB, sizeof cancelled);
  ASSERT_EQ(lookUpHost("localhost", &second, fn(onLookup), nullptr), 0);
  ASSERT_TRUE(yieldUntil(kSocketEventLookup));
  EXPECT_EQ(second.address, htonl(INADDR_LOOPBACK));
  // Extra rounds after the awaited event give a stray event of the cancelled look-up the chance to
  // appear; the count must stay at 1.
  for (int i = 0; i < 20; ++i) {
    pollSockets();
    deliverQueuedEvents();
  }
  EXPECT_EQ(cancelled.address, 0xABABABABu);
  EXPECT_EQ(events.size(), 1u);

  // Without a callback the answer is there at once.
  SocketAddress direct;
  EXPECT_EQ(lookUpHost("localhost", &direct, nullptr, nullptr), 0);
  EXPECT_EQ(direct.address, htonl(INADDR_LOOPBACK));
}

TEST_F(SocketsTest, AddressTexts) {
  SocketAddress address = loopback(htons(5000));
  EXPECT_STREQ(formatSocketAddress(&address), "127.0.0.1:5000");
  uint32_t parsed = 0;
  ASSERT_EQ(textToAddress(&parsed, "10.1.2.3"), 0);
  EXPECT_EQ(parsed, htonl(0x0A010203));
  EXPECT_EQ(textToAddress(&parsed, "not an address"), 1);
  EXPECT_EQ(takeSocketError(), 1);
  char exact[9];  // "10.1.2.3" without room for the terminator
  // The text has 8 characters and needs 9 bytes with its terminator: size 8 gives null, size 9
  // returns the caller's own buffer.
  EXPECT_EQ(addressToText(parsed, exact, 8), nullptr);
  EXPECT_EQ(addressToText(parsed, exact, 9), exact);
  EXPECT_STREQ(exact, "10.1.2.3");
  EXPECT_EQ(swapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(swapBytes16(0x1122), 0x2211);
}

TEST_F(SocketsTest, BadHandlesAndStoppedSubsystem) {
  char buffer[4];
  int32_t severity;
  for (int32_t handle : {0, 2999, 3000, 3032}) {
    EXPECT_EQ(receiveSocket(handle, buffer, sizeof buffer, 0), -1);
    // The severity is read before the code is taken, while the slot still describes this failure.
    severity = getThreadState()->errorSlots[kErrorIndexSocket].severity;
    EXPECT_EQ(takeSocketError(), 1) << handle;
    EXPECT_EQ(severity, 2);
    EXPECT_EQ(closeSocket(handle), 1);
    EXPECT_EQ(takeSocketError(), 1);
  }
  EXPECT_EQ(createSocket(2, 0), 0);
  EXPECT_EQ(takeSocketError(), 1);
  EXPECT_EQ(createSocket(0, 2), 0);
  EXPECT_EQ(takeSocketError(), 7);
  // The arguments of the next call are valid ones, so its code 5 comes from the stopped subsystem
  // alone.
  terminateSubsystems(kSubsystemSocket);
  EXPECT_EQ(createSocket(0, 0), 0);
  EXPECT_EQ(takeSocketError(), 5);
}

}  // namespace
