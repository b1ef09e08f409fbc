/*
 * Gives games non-blocking TCP and UDP sockets, over IPv4 or local paths, through integer handles
 * that map to slots of one fixed table. Calls check that the subsystem runs or that the handle is
 * valid, act on the descriptor and turn errno into the runtime's own codes. pollSockets has to run
 * regularly: it hands over finished host look-ups, repeats connects still in progress and posts
 * accept, readable and writable events to callbacks. Callbacks may close sockets in mid-poll, so
 * closing also clears entries in the list the poll is walking.
 */
#include "runtime/storage/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

constexpr int32_t kSocketCallbackIds = 5;
constexpr uint8_t kTcp = 0;
constexpr uint8_t kUdp = 1;

// One slot of the table. Value-initialising it resets all fields, which is how slots are prepared
// on allocation and wiped on close.
struct SocketRecord {
  int32_t descriptor;
  uint8_t type;
  uint8_t connecting;  // a connect started by connectSocket is under way
  // Set by a bind, a completed connect, an accept or a sendto. bindSocket refuses a socket that
  // has it, and receiveSocketFrom requires it.
  uint8_t boundOrConnected;
  // Nonzero for an AF_UNIX socket. Closing such a socket may also remove a file, and accepted
  // sockets inherit the value from their listener.
  uint8_t local;
  uint8_t acceptArmed;  // set by listen and each accept; cleared when the poll sees a waiting connection
  SocketAddress peer;   // as given to connect
};

// One host look-up. The thread resolves into this record, never into the
// game's: the poll copies the answer over only when the token is still
// current, so a cancelled look-up writes nothing the game can see. The
// thread is detached and shares the record, which goes with its last owner.
struct LookupJob {
  // Compared with sockets.lookupToken at delivery; a difference means the look-up was cancelled or
  // superseded.
  uint32_t token;
  char name[128];
  // Stored with release order after address is written and loaded with acquire order by the poll,
  // so a poll that sees true also sees the final address.
  std::atomic<bool> finished{false};
  uint32_t address = 0;  // network order; 0 when nothing was found
};

// Plain data, passed to claimStateBlock and releaseStateBlock by address and size. The shared
// pointer of the current look-up is therefore kept outside it.
struct SocketState {
  uint8_t inUse[kSocketCount];
  SocketRecord records[kSocketCount];
  // Where the next search for a free slot starts. It grows by one per allocation and is reduced
  // modulo kSocketCount when used.
  uint32_t slotCounter;
  SocketRecord* active[kSocketCount];  // in order of creation, packed
  int32_t activeCount;
  // Points at an array on pollSockets' stack and is null between polls.
  SocketRecord** pollList;  // the running poll's selected sockets
  int32_t pollCount;
  uint32_t lookupToken;
  // Must stay valid until the look-up event arrives or the look-up is cancelled, since the poll
  // writes the answer through it.
  SocketAddress* lookupAddress;  // the caller's record
};

SocketState sockets;
std::shared_ptr<LookupJob> lookupJob;  // the current look-up, if any
// One buffer for all answers of getNetworkString, so each successful call overwrites the previous
// text.
char networkString[64];

void socketError(int32_t code, int32_t severity) { setSubsystemError(kErrorIndexSocket, code, severity); }

// Gate for the public calls: records error 5 when the subsystem is not initialised, and the caller
// then returns its own failure value.
bool running() {
  if (isSubsystemInitialised(kSubsystemSocket)) return true;
  socketError(5, 1);
  return false;
}

// A handle is the slot index plus kFirstSocketHandle; recordOf does the reverse. The base has to
// keep handles away from 0, which createSocket and acceptSocket return on failure.
int32_t handleOf(const SocketRecord* record) {
  return kFirstSocketHandle + static_cast<int32_t>(record - sockets.records);
}

// The record of a valid handle, else null with error (1, 2).
SocketRecord* recordOf(int32_t handle) {
  int32_t slot = handle - kFirstSocketHandle;
  if (slot < 0 || slot >= kSocketCount || sockets.inUse[slot] == 0) {
    socketError(1, 2);
    return nullptr;
  }
  return &sockets.records[slot];
}

int32_t usedCount() {
  int32_t count = 0;
  for (uint8_t used : sockets.inUse) count += used != 0 ? 1 : 0;
  return count;
}

// Images of runtime version 2.0 to 2.4 keep ports in host byte order.
bool hostOrderPorts() {
  const DeviceState* device = getDeviceState();
  return device != nullptr && device->imageMajor == 2 && device->imageMinor <= 4;
}
// A SocketAddress holds its port in network order, except for the images hostOrderPorts picks out.
// For those, port 80 is stored as 0x0050 and becomes 0x5000 here on a little-endian machine; for
// others the value passes unchanged.
uint16_t portToNetwork(uint16_t port) { return hostOrderPorts() ? htons(port) : port; }
uint16_t portFromNetwork(uint16_t port) { return hostOrderPorts() ? ntohs(port) : port; }

// Takes over an open descriptor and gives it a slot. A free slot must exist: the result of the
// search is used without a test, so both callers compare usedCount with kSocketCount first.
SocketRecord* allocateSocketRecord(int descriptor) {
  SocketRecord* record = nullptr;
  for (uint32_t i = 0; i < static_cast<uint32_t>(kSocketCount); ++i) {
    // Starting from a moving counter spreads allocations over the table, so a handle just closed
    // is not normally the next one given out. With the counter at 3, slot 3 taken and slot 4 free,
    // slot 4 is chosen and the counter becomes 4.
    uint32_t slot = (sockets.slotCounter + i) % kSocketCount;
    if (sockets.inUse[slot] == 0) {
      sockets.inUse[slot] = 1;
      record = &sockets.records[slot];
      break;
    }
  }
  ++sockets.slotCounter;
  *record = SocketRecord{};
  record->descriptor = descriptor;
  int keepAlive = getConfigInt("SockKeepAlive", 1);
  setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive);
  // Keeps the descriptor from leaking into programs started with exec.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  // The existing flags are read first so that only O_NONBLOCK is added. The connect, accept and
  // poll logic depends on calls returning at once instead of waiting.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
  sockets.active[sockets.activeCount++] = record;
  return record;
}

// A destination for connect or sendto; its length.
socklen_t buildDestination(const SocketAddress* address, sockaddr_storage* storage) {
  // Zeroing the whole storage also supplies the null that ends a path, since only the path's own
  // bytes are copied below.
  std::memset(storage, 0, sizeof *storage);
  if (address->local != 0) {
    auto* unixAddress = reinterpret_cast<sockaddr_un*>(storage);
    unixAddress->sun_family = AF_UNIX;
    size_t length = strnlen(address->path, sizeof address->path);
    // One byte is kept for the terminator and, for an abstract name, one more for the leading null
    // that marks it. With Linux's 108-byte sun_path that leaves 107 bytes for a path and 106 for
    // an abstract name; longer ones are cut.
    size_t room = sizeof unixAddress->sun_path - (address->abstract != 0 ? 1 : 0) - 1;
    if (length > room) length = room;
    std::memcpy(unixAddress->sun_path + (address->abstract != 0 ? 1 : 0), address->path, length);
    // The length is part of an abstract name, so trailing zeros must not be counted. With sun_path
    // at offset 2, abstract "abc" gives 2 + 3 + 1 = 6.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (address->abstract != 0 ? 1 : 0));
  }
  auto* inet = reinterpret_cast<sockaddr_in*>(storage);
  inet->sin_family = AF_INET;
  inet->sin_addr.s_addr = address->address;
  inet->sin_port = portToNetwork(address->port);
  return sizeof(sockaddr_in);
}

// Fills a SocketAddress from a system address.
void fillAddress(SocketAddress* out, const sockaddr_storage& storage, socklen_t length) {
  std::memset(out, 0, sizeof *out);
  if (storage.ss_family == AF_UNIX) {
    const auto& unixAddress = reinterpret_cast<const sockaddr_un&>(storage);
    out->local = 1;
    // Only the bytes the system reported count as a name. An unnamed socket returns just the
    // family, giving 0 here and an empty path.
    size_t pathBytes = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    if (pathBytes > sizeof unixAddress.sun_path) pathBytes = sizeof unixAddress.sun_path;
    if (pathBytes > 0 && unixAddress.sun_path[0] != '\0') {
      // sun_path need not be null-terminated, so the scan stops at the reported size. The copy is
      // capped at 127 bytes to leave the zeroed end of the record as terminator.
      size_t copy = strnlen(unixAddress.sun_path, pathBytes);
      if (copy > 127) copy = 127;
      std::memcpy(out->path, unixAddress.sun_path, copy);
    } else if (pathBytes > 1) {
      out->abstract = 1;
      // Names the system picks for an abstract bind are five characters after the leading null,
      // and at most that many are kept.
      size_t copy = pathBytes - 1 < 5 ? pathBytes - 1 : 5;
      std::memcpy(out->path, unixAddress.sun_path + 1, copy);
    }
    return;
  }
  const auto& inet = reinterpret_cast<const sockaddr_in&>(storage);
  out->address = inet.sin_addr.s_addr;
  out->port = portFromNetwork(inet.sin_port);
}

// Posts the connect event for this socket's handle, with a 32-bit payload: 0 for success, 1 for
// failure.
void postConnectResult(SocketRecord* record, uint32_t failed) {
  postCallbackEvent(kErrorIndexSocket, kSocketEventConnect, &failed, sizeof failed,
                    static_cast<uint32_t>(handleOf(record)), true, nullptr, nullptr);
}

// 0 connected, 1 in progress or failed.
int32_t tryConnect(SocketRecord* record, bool report) {
  sockaddr_storage destination;
  socklen_t length = buildDestination(&record->peer, &destination);
  // The same call starts a connect and checks on it. Repeating it on a non-blocking socket gives
  // EALREADY while it is pending and EISCONN once it is done, so EISCONN is treated as success
  // below.
  int result = connect(record->descriptor, reinterpret_cast<sockaddr*>(&destination), length);
  int error = result == 0 ? 0 : errno;
  record->connecting = 0;
  if (result == 0 || error == EISCONN) {
    postConnectResult(record, 0);
    record->boundOrConnected = 1;
    if (report && error != 0) socketErrorFromErrno(error);
    return 0;
  }
  if (error == EAGAIN || error == EINPROGRESS) {
    // A connect in progress posts no event, because the outcome is not known yet. connectSocket's
    // caller sees 1 with code 1001, which is not a final failure.
    if (report) socketError(1001, 1);
  } else if (error == EALREADY) {
    if (report) socketError(1002, 1);
  } else {
    postConnectResult(record, 1);
    if (report) socketErrorFromErrno(error);
  }
  return 1;
}

// Releases the descriptor, the slot and the references to the record. Callbacks are not touched
// here; closeSocket removes them beforehand.
void closeSocketSlot(SocketRecord* record) {
  if (record->local != 0) {
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    // The name must be asked for while the descriptor is still open, so this comes before close.
    if (getsockname(record->descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      socketErrorFromErrno(errno);
    } else {
      const auto& unixAddress = reinterpret_cast<const sockaddr_un&>(storage);
      // Only a socket bound to a path has a file to remove. An unnamed socket reports no path
      // bytes, and an abstract name begins with a null.
      if (length > offsetof(sockaddr_un, sun_path) && unixAddress.sun_path[0] != '\0') {
        unlink(unixAddress.sun_path);
      }
    }
  }
  close(record->descriptor);
  bool found = false;
  for (int32_t i = 0; i < sockets.activeCount; ++i) {
    if (sockets.active[i] != record) continue;
    found = true;
    // Closing the gap keeps the list packed and in creation order. With A, B, C active, closing B
    // moves C to index 1 and leaves a count of 2.
    std::memmove(&sockets.active[i], &sockets.active[i + 1],
                 static_cast<size_t>(sockets.activeCount - i - 1) * sizeof(SocketRecord*));
    --sockets.activeCount;
    break;
  }
  // When a callback closes a socket during a poll, its entry in the list being walked becomes
  // null, and the poll skips null entries.
  for (int32_t i = 0; i < sockets.pollCount; ++i) {
    if (sockets.pollList[i] == record) sockets.pollList[i] = nullptr;
  }
  if (!found) socketError(1, 1);
  sockets.inUse[record - sockets.records] = 0;
  *record = SocketRecord{};
}

// Resolves a name to its first IPv4 address (network order), 0 when none.
uint32_t resolveName(const char* name) {
  addrinfo hints{};
  // Restricting the query to IPv4 matches SocketAddress, whose address has room for 32 bits only.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo* entry = found; entry != nullptr && address == 0; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) address = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
  }
  freeaddrinfo(found);
  return address;
}

// Called from the poll, so the caller's record and its callback are touched there and not on the
// look-up thread. Success posts the caller's record with its address filled in; failure posts
// null.
void deliverLookup() {
  std::shared_ptr<LookupJob> job = lookupJob;
  if (!job || !job->finished.load(std::memory_order_acquire)) return;
  // The global reference is dropped before the event is posted, so a callback that starts another
  // look-up does not have its new job cleared. The local copy keeps this job alive until the
  // return.
  lookupJob.reset();
  if (job->token != sockets.lookupToken) return;
  SocketAddress* address = sockets.lookupAddress;
  sockets.lookupAddress = nullptr;
  if (job->address != 0 && address != nullptr) {
    address->address = job->address;
    postCallbackEvent(kErrorIndexSocket, kSocketEventLookup, address, 0, 0, true, nullptr, nullptr);
  } else {
    postCallbackEvent(kErrorIndexSocket, kSocketEventLookup, nullptr, 0, 0, true, nullptr, nullptr);
  }
}

// Maps the runtime's option numbers to a system level and name. Numbers that pass the callers'
// upper limit but have no case, such as 0, end in error 1 here.
int32_t optionLevelAndName(int32_t option, int* level, int* name) {
  switch (option) {
    case 1:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return 0;
    case 2:
      *level = SOL_SOCKET;
      *name = SO_KEEPALIVE;
      return 0;
    case 3:
      *level = SOL_SOCKET;
      *name = SO_BROADCAST;
      return 0;
    case 4:
      *level = IPPROTO_IP;
      *name = IP_ADD_MEMBERSHIP;
      return 0;
    case 5:
      *level = IPPROTO_IP;
      *name = IP_DROP_MEMBERSHIP;
      return 0;
    default: socketError(1, 1); return 1;
  }
}

// MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal. Bit 0 of the
// flags becomes MSG_MORE, which tells the system that more data follows and may be joined to this.
int sendFlags(int32_t flags) { return MSG_NOSIGNAL | ((flags & 1) != 0 ? MSG_MORE : 0); }

}  // namespace

// Records the runtime code for an errno value and returns it. Values without a case give 0, so a
// result of 0 does not mean that the system call succeeded.
int32_t socketErrorFromErrno(int error) {
  int32_t code = 0;
  switch (error) {
    case EBADF:
    case EINVAL:
    case EADDRNOTAVAIL:
    case 0xFFFF: code = 1; break;
    case EACCES: code = 5; break;
    case EPFNOSUPPORT:
    case EAFNOSUPPORT: code = 7; break;
    case EAGAIN: code = 1000; break;
    case EINPROGRESS: code = 1001; break;
    case EALREADY: code = 1002; break;
    case ENOTSOCK: code = 1003; break;
    case EADDRINUSE: code = 1005; break;
    case ENETUNREACH:
    case EHOSTUNREACH: code = 1006; break;
    case ECONNABORTED:
    case ECONNRESET: code = 1007; break;
    case EISCONN: code = 1008; break;
    case ENOTCONN: code = 1009; break;
    case EPIPE: code = 1010; break;
    case ETIMEDOUT: code = 1011; break;
    case ECONNREFUSED: code = 1012; break;
    default: code = 0; break;
  }
  // EAGAIN is an ordinary answer from a non-blocking socket, so it is recorded with severity 0 and
  // other errors with 1.
  socketError(code, error == EAGAIN ? 0 : 1);
  return code;
}

int initSocket() {
  claimStateBlock(kStateBlockSockets, &sockets, sizeof sockets);
  // This applies to the whole process: writing to a broken connection then fails with EPIPE,
  // reported as 1010, instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

void terminateSocket() {
  while (sockets.activeCount > 0) closeSocketSlot(sockets.active[0]);
  for (int32_t slot = 0; slot < kSocketCount; ++slot) {
    if (sockets.inUse[slot] != 0) close(sockets.records[slot].descriptor);
  }
  // A look-up still running finishes into its own record and frees it.
  lookupJob.reset();
  releaseStateBlock(kStateBlockSockets, &sockets, sizeof sockets);
}

// Runs in two passes: the first advances connects and collects the sockets someone waits on, the
// second posts events for those select found ready. Sockets nobody waits on are left out of the
// select call.
void pollSockets() {
  if (!isSubsystemInitialised(kSubsystemSocket)) return;
  deliverLookup();
  fd_set readable, writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  SocketRecord* selected[kSocketCount];
  int32_t count = 0;
  int highest = -1;
  // Work on a copy: a connect event's callback may close sockets.
  SocketRecord* candidates[kSocketCount];
  int32_t candidateCount = sockets.activeCount;
  std::memcpy(candidates, sockets.active, static_cast<size_t>(candidateCount) * sizeof(SocketRecord*));
  // closeSocketSlot clears entries through this pointer, so it has to name the array being walked
  // before a callback can run. It is switched to the selected list before the second pass.
  sockets.pollList = candidates;
  sockets.pollCount = candidateCount;
  for (int32_t i = 0; i < candidateCount; ++i) {
    SocketRecord* record = candidates[i];
    if (record == nullptr) continue;
    uint32_t handle = static_cast<uint32_t>(handleOf(record));
    // A registered connect callback keeps the connect being retried on each poll until its outcome
    // can be posted.
    if (record->connecting != 0 || isCallbackRegistered(kErrorIndexSocket, kSocketEventConnect, handle, nullptr)) {
      tryConnect(record, false);
      // The connect callback may have closed this very socket, in which case the record is already
      // wiped.
      if (candidates[i] == nullptr) continue;
    }
    bool wantsRead =
        record->acceptArmed != 0 || isCallbackRegistered(kErrorIndexSocket, kSocketEventReadable, handle, nullptr) != 0;
    bool wantsWrite = isCallbackRegistered(kErrorIndexSocket, kSocketEventWritable, handle, nullptr) != 0;
    if (!wantsRead && !wantsWrite) continue;
    // An fd_set has room only for descriptors below FD_SETSIZE; FD_SET with a larger one would
    // write outside it.
    if (record->descriptor >= FD_SETSIZE) continue;
    if (wantsRead) FD_SET(record->descriptor, &readable);
    if (wantsWrite) FD_SET(record->descriptor, &writable);
    if (record->descriptor > highest) highest = record->descriptor;
    selected[count++] = record;
  }
  sockets.pollList = selected;
  sockets.pollCount = count;
  if (count > 0) {
    // A zero timeout makes select report the present state and return at once, so a poll does not
    // wait for traffic.
    timeval zero{0, 0};
    if (select(highest + 1, &readable, &writable, nullptr, &zero) < 0) {
      socketErrorFromErrno(errno);
      // After a failed select the sets are undefined, so no events are posted from them.
      count = 0;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    SocketRecord* record = selected[i];
    if (record == nullptr) continue;
    int descriptor = record->descriptor;
    uint32_t handle = static_cast<uint32_t>(handleOf(record));
    if (FD_ISSET(descriptor, &writable)) {
      postCallbackEvent(kErrorIndexSocket, kSocketEventWritable, nullptr, 0, handle, true, nullptr, nullptr);
    }
    // The writable callback may have closed the socket, so the entry is tested again before the
    // record is used.
    if (selected[i] != nullptr && FD_ISSET(descriptor, &readable)) {
      if (record->acceptArmed != 0) {
        // Disarmed before the event is posted, because the callback may call acceptSocket, which
        // arms it again; clearing it afterwards would undo that. Until the next accept, a waiting
        // connection causes no further accept event.
        record->acceptArmed = 0;
        postCallbackEvent(kErrorIndexSocket, kSocketEventAccept, nullptr, 0, handle, true, nullptr, nullptr);
      }
      // A listener with a waiting connection counts as readable too, so the readable event follows
      // the accept event unless the accept callback closed the socket.
      if (selected[i] != nullptr) {
        postCallbackEvent(kErrorIndexSocket, kSocketEventReadable, nullptr, 0, handle, true, nullptr, nullptr);
      }
    }
  }
  sockets.pollList = nullptr;
  sockets.pollCount = 0;
}

int32_t textToAddress(uint32_t* address, const char* text) {
  if (!running()) return 1;
  in_addr parsed{};
  // inet_aton also takes shortened forms, such as "127.1" for 127.0.0.1. The output is in network
  // order and is written only on success.
  if (address == nullptr || text == nullptr || inet_aton(text, &parsed) == 0) {
    socketError(1, 1);
    return 1;
  }
  *address = parsed.s_addr;
  return 0;
}

// Swaps unconditionally, whatever the machine's own byte order: 0x7F000001 becomes 0x0100007F.
uint32_t swapBytes32(uint32_t value) { return __builtin_bswap32(value); }
uint32_t swapBytes32Twin(uint32_t value) { return __builtin_bswap32(value); }
uint16_t swapBytes16(uint16_t value) { return __builtin_bswap16(value); }
uint16_t swapBytes16Twin(uint16_t value) { return __builtin_bswap16(value); }

// With a callback the name is resolved on a thread and the answer arrives through pollSockets;
// without one the call blocks until the name is resolved. The record is zeroed first, so a port
// has to be set afterwards.
int32_t lookUpHost(const char* name, SocketAddress* address, void* callback, void* userData) {
  if (!running()) return 1;
  if (name == nullptr || address == nullptr) {
    socketError(1, 1);
    return 1;
  }
  // A registered look-up callback marks a look-up as pending. Only one may be pending, because
  // there is a single job, token and result record.
  if (isCallbackRegistered(kErrorIndexSocket, kSocketEventLookup, 0, nullptr) != 0) {
    socketError(1002, 1);
    return 1;
  }
  std::memset(address, 0, sizeof *address);
  if (callback != nullptr) {
    addSocketCallback(kSocketEventLookup, callback, userData);
    auto job = std::make_shared<LookupJob>();
    std::snprintf(job->name, sizeof job->name, "%s", name);
    job->token = ++sockets.lookupToken;
    sockets.lookupAddress = address;
    try {
      // The thread captures the shared pointer by value, so the job outlives a cancel or a
      // shutdown for as long as the thread needs it.
      std::thread([job] {
        job->address = resolveName(job->name);
        job->finished.store(true, std::memory_order_release);
      }).detach();
    } catch (const std::system_error&) {
      // std::thread throws when no thread can be started. The callback registered above is taken
      // back, or later look-ups would be refused as already pending.
      removeSocketCallbacks(kSocketEventLookup, callback);
      sockets.lookupAddress = nullptr;
      return 1;
    }
    lookupJob = std::move(job);
    return 0;
  }
  uint32_t found = resolveName(name);
  if (found != 0) {
    address->address = found;
    postCallbackEvent(kErrorIndexSocket, kSocketEventLookup, address, 0, 0, true, nullptr, nullptr);
    return 0;
  }
  postCallbackEvent(kErrorIndexSocket, kSocketEventLookup, nullptr, 0, 0, true, nullptr, nullptr);
  socketError(1013, 1);
  return 1;
}

// Does not stop the thread, which finishes into its own job. Removing the callback lets a new
// look-up start, and the new token makes the old answer stale.
void cancelHostLookup() {
  if (!running()) return;
  if (isCallbackRegistered(kErrorIndexSocket, kSocketEventLookup, 0, nullptr) != 0) {
    removeSocketCallbacks(kSocketEventLookup, nullptr);
  }
  ++sockets.lookupToken;
  lookupJob.reset();
  sockets.lookupAddress = nullptr;
}

char* addressToText(uint32_t address, char* buffer, uint32_t size) {
  if (!running()) return nullptr;
  char text[INET_ADDRSTRLEN];
  in_addr value{};
  value.s_addr = address;
  if (buffer == nullptr || inet_ntop(AF_INET, &value, text, sizeof text) == nullptr || std::strlen(text) >= size) {
    return nullptr;
  }
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return buffer;
}

// Writes the text into the record itself and returns a pointer to it, valid as long as the record
// and replaced by the next call on it.
char* formatSocketAddress(SocketAddress* address) {
  if (!running() || address == nullptr) return nullptr;
  if (address->local == 0) {
    char dotted[32] = "";
    in_addr value{};
    value.s_addr = address->address;
    inet_ntop(AF_INET, &value, dotted, sizeof dotted);
    // portToNetwork first brings both port conventions to network order, so the one ntohs prints
    // the right number: a host-order 80 becomes 0x5000 and then 80 again.
    std::snprintf(address->text, 128, "%s:%d", dotted, static_cast<int>(ntohs(portToNetwork(address->port))));
  } else if (address->abstract != 0) {
    std::snprintf(address->text, 128, "@%.6s", address->path);
  } else {
    std::snprintf(address->text, 128, "%.127s", address->path);
  }
  return address->text;
}

// Returns the new socket's handle, or 0 when no connection could be taken. A callback given here
// stays registered only if this attempt fails, so the caller either has a connection now or is
// told of one later.
int32_t acceptSocket(int32_t handle, SocketAddress* address, void* callback, void* userData) {
  if (!running()) return 0;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 0;
  if (usedCount() >= kSocketCount) {
    socketError(2, 1);
    return 0;
  }
  if (callback != nullptr) {
    enterInternalUse();
    removeCallback(kErrorIndexSocket, kSocketCallbackIds, kSocketEventAccept, callback, static_cast<uint32_t>(handle));
    leaveInternalUse();
  }
  sockaddr_storage peer;
  socklen_t length = sizeof peer;
  int descriptor = accept(record->descriptor, reinterpret_cast<sockaddr*>(&peer), &length);
  if (descriptor >= 0) {
    if (address != nullptr) fillAddress(address, peer, length);
    // Arms the listener again so that the poll announces the next waiting connection.
    record->acceptArmed = 1;
    uint8_t local = record->local;
    SocketRecord* accepted = allocateSocketRecord(descriptor);
    accepted->type = kTcp;
    accepted->local = local;
    accepted->boundOrConnected = 1;
    return handleOf(accepted);
  }
  // Records the code a second time with severity 0, replacing the severity socketErrorFromErrno
  // chose, since finding no connection is normal here.
  setSubsystemError(kErrorIndexSocket, socketErrorFromErrno(errno), 0);
  if (callback != nullptr) {
    addInstanceCallback(kErrorIndexSocket, kSocketCallbackIds, kSocketEventAccept, callback, userData, true,
                        static_cast<uint32_t>(handle));
  }
  return 0;
}

int32_t bindSocket(int32_t handle, const SocketAddress* address, int32_t reuse) {
  if (!running()) return 1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  if (record->boundOrConnected != 0) {
    socketError(1, 1);
    return 1;
  }
  sockaddr_storage storage{};
  socklen_t length;
  if (address != nullptr && address->local != 0) {
    auto* unixAddress = reinterpret_cast<sockaddr_un*>(&storage);
    unixAddress->sun_family = AF_UNIX;
    size_t pathLength = strnlen(address->path, sizeof address->path);
    if (pathLength > 0) {
      if (pathLength >= sizeof unixAddress->sun_path) {
        socketError(1, 1);
        return 1;
      }
      std::memcpy(unixAddress->sun_path, address->path, pathLength);
      // bind fails with EADDRINUSE when the path already exists, even if the socket that made it
      // is gone, so an old file is removed first.
      unlink(unixAddress->sun_path);
      length = sizeof(sockaddr_un);
    } else {
      // The bare family: the system picks an abstract name.
      length = sizeof(sa_family_t);
    }
  } else {
    auto* inet = reinterpret_cast<sockaddr_in*>(&storage);
    inet->sin_family = AF_INET;
    inet->sin_addr.s_addr = address != nullptr ? address->address : 0;
    inet->sin_port = address != nullptr ? portToNetwork(address->port) : 0;
    const char* clientPort = std::getenv("AP_CLIENT_PORT");
    // The environment's port replaces only an unspecified one; an explicit port wins. It is a
    // host-order decimal number, hence htons whatever the image's own convention.
    if (inet->sin_port == 0 && clientPort != nullptr) {
      inet->sin_port = htons(static_cast<uint16_t>(std::atoi(clientPort)));
    }
    if (reuse != 0) {
      int on = 1;
      if (setsockopt(record->descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        socketErrorFromErrno(errno);
        return 1;
      }
    }
    length = sizeof(sockaddr_in);
  }
  if (bind(record->descriptor, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    socketErrorFromErrno(errno);
    return 1;
  }
  if (address != nullptr && address->local != 0 && address->path[0] != '\0') {
    // Connecting to a path socket on Linux needs write permission on its file, which the process's
    // umask may have withheld at bind.
    chmod(reinterpret_cast<sockaddr_un*>(&storage)->sun_path, 0666);
  }
  record->boundOrConnected = 1;
  return 0;
}

int32_t closeSocket(int32_t handle) {
  if (!running()) return 1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  // Done before the slot is freed: handles are reused, and a later socket in this slot would
  // otherwise receive the old one's callbacks.
  removeInstanceCallbacks(kErrorIndexSocket, static_cast<uint32_t>(handle));
  closeSocketSlot(record);
  return 0;
}

// Returns 0 only if connected at once. A return of 1 with code 1001 means the connect is under
// way, and its result comes as a connect event while a callback is registered.
int32_t connectSocket(int32_t handle, const SocketAddress* address, void* callback, void* userData) {
  if (!running()) return 1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  if (address == nullptr) {
    socketError(1, 1);
    return 1;
  }
  if (callback != nullptr) {
    if (isCallbackRegistered(kErrorIndexSocket, kSocketEventConnect, static_cast<uint32_t>(handle), nullptr) != 0) {
      removeCallback(kErrorIndexSocket, kSocketCallbackIds, kSocketEventConnect, callback,
                     static_cast<uint32_t>(handle));
    }
    addInstanceCallback(kErrorIndexSocket, kSocketCallbackIds, kSocketEventConnect, callback, userData, true,
                        static_cast<uint32_t>(handle));
  }
  // The destination is copied because later polls repeat the connect from the record, when the
  // caller's own copy may be gone. Copying a record onto itself is skipped, as memcpy does not
  // allow overlap.
  if (&record->peer != address) std::memcpy(&record->peer, address, sizeof record->peer);
  record->connecting = 1;
  return tryConnect(record, true);
}

// type is 0 for a stream and 1 for a datagram socket; flags is 0 for IPv4 and 1 for a local
// socket. Returns a handle, or 0 with the error recorded.
int32_t createSocket(int32_t type, int32_t flags) {
  if (!running()) return 0;
  if (type < 0 || type > 1) {
    socketError(1, 1);
    return 0;
  }
  if (usedCount() >= kSocketCount) {
    socketError(2, 1);
    return 0;
  }
  if (flags != 0 && flags != 1) {
    socketError(7, 1);
    return 0;
  }
  int domain = flags == 1 ? AF_UNIX : AF_INET;
  // 17 is the protocol number of UDP; with 0 the system takes the default for the family and type.
  int protocol = (type == kUdp && domain == AF_INET) ? 17 : 0;
  int descriptor = socket(domain, type == kUdp ? SOCK_DGRAM : SOCK_STREAM, protocol);
  if (descriptor < 0) {
    socketErrorFromErrno(errno);
    return 0;
  }
  SocketRecord* record = allocateSocketRecord(descriptor);
  record->type = static_cast<uint8_t>(type);
  record->local = static_cast<uint8_t>(flags);
  return handleOf(record);
}

int32_t getSocketProperty(int32_t property) {
  if (!running()) return -1;
  switch (property) {
    case 0: return kSocketCount;
    case 1:
    case 2:
    case 6: return 1;
    default: socketError(1, 1); return -1;
  }
}

namespace {

// One end's address of a socket, as getsockname or getpeername answers it.
int32_t socketAddressOf(int32_t handle, SocketAddress* address, int (*query)(int, sockaddr*, socklen_t*)) {
  if (!running()) return 1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (address == nullptr) {
    socketError(1, 1);
    return 1;
  }
  if (query(record->descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    socketErrorFromErrno(errno);
    return 1;
  }
  // getsockname and getpeername replace length by the size of the actual address, which
  // fillAddress needs to tell unnamed, path and abstract names apart.
  fillAddress(address, storage, length);
  return 0;
}

}  // namespace

int32_t getSocketLocalAddress(int32_t handle, SocketAddress* address) {
  return socketAddressOf(handle, address, getsockname);
}

int32_t getSocketPeerAddress(int32_t handle, SocketAddress* address) {
  return socketAddressOf(handle, address, getpeername);
}

const char* getNetworkString(int32_t kind) {
  if (!running()) return "";
  if (kind == 5) return "";
  int result = -1;
  // Kind 4 is the host name and kind 3 the domain name. Other kinds, apart from 5, leave result at
  // -1 and end in error 1.
  if (kind == 4) result = gethostname(networkString, sizeof networkString);
  if (kind == 3) result = getdomainname(networkString, sizeof networkString);
  if (result != 0) {
    socketError(1, 1);
    return "";
  }
  // A name that was cut to fit may come back without a terminator.
  networkString[sizeof networkString - 1] = '\0';
  return networkString;
}

int32_t listenSocket(int32_t handle, int32_t backlog) {
  if (!running()) return 1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  if (listen(record->descriptor, backlog) != 0) {
    socketErrorFromErrno(errno);
    return 1;
  }
  // Without this the poll would not watch the listener for connections unless a readable callback
  // were registered.
  record->acceptArmed = 1;
  return 0;
}

// recordOf serves only to validate the handle and record the error; callbacks are keyed by the
// handle, not by the record.
int32_t setSocketCallbackId3(int32_t handle, void* callback, void* userData) {
  if (!running()) return 1;
  if (recordOf(handle) == nullptr) return 1;
  return setSocketCallback(static_cast<uint32_t>(handle), kSocketEventReadable, callback, userData);
}

int32_t setSocketCallbackId4(int32_t handle, void* callback, void* userData) {
  if (!running()) return 1;
  if (recordOf(handle) == nullptr) return 1;
  return setSocketCallback(static_cast<uint32_t>(handle), kSocketEventWritable, callback, userData);
}

int32_t receiveSocket(int32_t handle, void* buffer, uint32_t size, int32_t flags) {
  if (!running()) return -1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  if (record->connecting != 0) {
    socketError(1009, 1);
    return -1;
  }
  // A result of 0 on a stream means the peer has closed its side. When nothing has arrived yet the
  // result is -1 with code 1000.
  ssize_t got = recv(record->descriptor, buffer, size, (flags & 1) != 0 ? MSG_MORE : 0);
  if (got < 0) {
    socketErrorFromErrno(errno);
    return -1;
  }
  return static_cast<int32_t>(got);
}

int32_t receiveSocketFrom(int32_t handle, void* buffer, uint32_t size, int32_t flags, SocketAddress* from) {
  if (!running()) return -1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  if (record->type != kUdp) {
    socketError(7, 1);
    return -1;
  }
  if (record->boundOrConnected == 0) {
    socketError(1, 1);
    return -1;
  }
  sockaddr_storage source{};
  socklen_t length = sizeof source;
  // MSG_TRUNC makes the result the datagram's full length, which can exceed size. A 1500-byte
  // datagram read into 512 bytes returns 1500 with only 512 stored, so callers must compare the
  // result with size before using the data.
  ssize_t got = recvfrom(record->descriptor, buffer, size, MSG_TRUNC | ((flags & 1) != 0 ? MSG_MORE : 0),
                         reinterpret_cast<sockaddr*>(&source), &length);
  if (got < 0) {
    socketErrorFromErrno(errno);
    return -1;
  }
  if (from != nullptr) fillAddress(from, source, length);
  return static_cast<int32_t>(got);
}

int32_t sendSocket(int32_t handle, const void* data, uint32_t length, int32_t flags) {
  if (!running()) return -1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  if (record->connecting != 0) {
    socketError(1009, 1);
    return -1;
  }
  // A non-blocking send may take only part of the data; the caller has to send the rest, starting
  // from the returned count.
  ssize_t sent = send(record->descriptor, data, length, sendFlags(flags));
  if (sent < 0) {
    socketErrorFromErrno(errno);
    return -1;
  }
  return static_cast<int32_t>(sent);
}

int32_t sendSocketTo(int32_t handle, const void* data, uint32_t length, int32_t flags, const SocketAddress* to) {
  if (!running()) return -1;
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  if (record->type != kUdp) {
    socketError(7, 1);
    return -1;
  }
  if (to == nullptr) {
    socketError(1, 1);
    return -1;
  }
  sockaddr_storage destination;
  socklen_t destinationLength = buildDestination(to, &destination);
  ssize_t sent = sendto(record->descriptor, data, length, sendFlags(flags), reinterpret_cast<sockaddr*>(&destination),
                        destinationLength);
  // Sending from an unbound IPv4 datagram socket makes the system bind it to a port of its choice.
  // From here on receiveSocketFrom accepts the socket and bindSocket refuses it.
  record->boundOrConnected = 1;
  if (sent < 0) {
    socketErrorFromErrno(errno);
    return -1;
  }
  return static_cast<int32_t>(sent);
}

// The value's bytes go to the system unchanged, so their layout must be what that option expects,
// such as an int for TCP_NODELAY or an ip_mreq for joining a multicast group.
int32_t setSocketOption(int32_t handle, int32_t option, const void* value, uint32_t length) {
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  if (value == nullptr || length == 0 || option >= 7) {
    socketError(1, 1);
    return 1;
  }
  int level = 0, name = 0;
  if (optionLevelAndName(option, &level, &name) != 0) return 1;
  return setsockopt(record->descriptor, level, name, value, length) != 0 ? 1 : 0;
}

int32_t getSocketOption(int32_t handle, int32_t option, void* value, uint32_t* length) {
  SocketRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  if (value == nullptr || length == nullptr || *length == 0 || option >= 6) {
    socketError(1, 1);
    return 1;
  }
  int level = 0, name = 0;
  if (optionLevelAndName(option, &level, &name) != 0) return 1;
  // length is the room on entry and the size written on success; the caller's value stays as it
  // was on failure.
  socklen_t systemLength = *length;
  if (getsockopt(record->descriptor, level, name, value, &systemLength) != 0) return 1;
  *length = systemLength;
  return 0;
}

void registerSocketOptionExtension() {
  // Static, because the extension records share this table after the function has returned.
  static void* const functions[] = {
      reinterpret_cast<void*>(setSocketOption),
      reinterpret_cast<void*>(getSocketOption),
  };
  // Games of either generation ask for one of the two names; both records
  // share the tables.
  for (const char* name : {"k7rSocketOpt", "k7rExtSocketOpt"}) {
    registerExtension(name, functions, sizeof functions, nullptr, nullptr, nullptr, 0);
  }
}

}  // namespace k7r
