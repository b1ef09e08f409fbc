// Sockets for games (Socket subsystem, bit 0x40000, error index 12): up to
// 32 non-blocking TCP and UDP sockets over IPv4 or Unix-domain addresses
// (abstract names included). Nothing blocks: connects, accepts and reads are
// tried at once and readiness comes back as one-shot socket events, found by
// a zero-timeout select in pollSockets, which the platform pump runs at every
// yield. Host names are resolved on a thread of their own.
//
// Entries and the poll run on game threads under the API lock; the look-up
// thread touches only its own job record.
#pragma once

#include <cstdint>

namespace k7r {

// Shared with game images: 268 bytes in this layout.
struct SocketAddress {
  uint8_t local;  // 1: Unix-domain address, 0: IPv4
  char path[128];
  uint8_t abstract;  // the local name lives in the abstract name space
  uint8_t padding[2];
  uint32_t address;  // IPv4, network byte order, 0 = any
  uint16_t port;     // network byte order (host order for images 2.0 to 2.4)
  char text[130];    // written by formatSocketAddress
};
static_assert(sizeof(SocketAddress) == 268, "the record games share");
static_assert(__builtin_offsetof(SocketAddress, address) == 132, "the record games share");
static_assert(__builtin_offsetof(SocketAddress, port) == 136, "the record games share");

constexpr int32_t kSocketCount = 32;
constexpr int32_t kFirstSocketHandle = 3000;

enum SocketEventId : int32_t {
  kSocketEventLookup = 0,
  kSocketEventConnect = 1,
  kSocketEventAccept = 2,
  kSocketEventReadable = 3,
  kSocketEventWritable = 4,
};

int initSocket();
void terminateSocket();
// Runs in the platform pump: finished look-ups, retried connects and the
// readiness of the sockets that asked for it.
void pollSockets();

int32_t textToAddress(uint32_t* address, const char* text);
uint32_t swapBytes32(uint32_t value);
uint32_t swapBytes32Twin(uint32_t value);
uint16_t swapBytes16(uint16_t value);
uint16_t swapBytes16Twin(uint16_t value);
int32_t lookUpHost(const char* name, SocketAddress* address, void* callback, void* userData);
void cancelHostLookup();
char* addressToText(uint32_t address, char* buffer, uint32_t size);
char* formatSocketAddress(SocketAddress* address);
int32_t acceptSocket(int32_t handle, SocketAddress* address, void* callback, void* userData);
int32_t bindSocket(int32_t handle, const SocketAddress* address, int32_t reuse);
int32_t closeSocket(int32_t handle);
int32_t connectSocket(int32_t handle, const SocketAddress* address, void* callback, void* userData);
int32_t createSocket(int32_t type, int32_t flags);
int32_t getSocketProperty(int32_t property);
int32_t getSocketLocalAddress(int32_t handle, SocketAddress* address);
int32_t getSocketPeerAddress(int32_t handle, SocketAddress* address);
const char* getNetworkString(int32_t kind);
int32_t listenSocket(int32_t handle, int32_t backlog);
int32_t setSocketCallbackId3(int32_t handle, void* callback, void* userData);
int32_t setSocketCallbackId4(int32_t handle, void* callback, void* userData);
int32_t receiveSocket(int32_t handle, void* buffer, uint32_t size, int32_t flags);
int32_t receiveSocketFrom(int32_t handle, void* buffer, uint32_t size, int32_t flags, SocketAddress* from);
int32_t sendSocket(int32_t handle, const void* data, uint32_t length, int32_t flags);
int32_t sendSocketTo(int32_t handle, const void* data, uint32_t length, int32_t flags, const SocketAddress* to);

// The two functions of the socket-option extension.
int32_t setSocketOption(int32_t handle, int32_t option, const void* value, uint32_t length);
int32_t getSocketOption(int32_t handle, int32_t option, void* value, uint32_t* length);
// Registers the socket-option extension (slot 0 setSocketOption, slot 1
// getSocketOption) under "k7rSocketOpt" and "k7rExtSocketOpt".
void registerSocketOptionExtension();

// Records the socket code of a system error number (severity 1, 0 for
// EAGAIN) and returns the code.
int32_t socketErrorFromErrno(int error);

}  // namespace k7r
