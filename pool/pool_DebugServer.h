// A debug listener: accepts TCP connections and copies every byte received
// into a ring that another thread drains. The program itself never starts
// one; a developer may, to feed the running game from outside.
//
// Threads: the listener runs on a thread of its own (server_main). It is
// the only writer of the ring's write index, a reader owns the read index;
// `stop` and `running` are exchanged with the owner through atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace simpletcpserver {

// A single-producer, single-consumer byte ring over storage the owner
// gives; it holds at most capacity - 1 bytes.
struct RingBuffer {
  RingBuffer(uint8_t* data, size_t size) : start(data), end(data + size) {}
  size_t capacity() const { return static_cast<size_t>(end - start); }
  // Listener: stores what fits, in order; the count stored.
  size_t write(const uint8_t* bytes, size_t count);
  // Reader: takes up to `count` bytes; the count taken.
  size_t read(uint8_t* out, size_t count);

  uint8_t* start;
  uint8_t* end;
  void* reserved = nullptr;
  std::atomic<uint32_t> readIndex{0};
  std::atomic<uint32_t> writeIndex{0};
};

class TCPServer {
 public:
  static constexpr uint16_t kPort = 8889;
  // The most one receive takes from a connection.
  static constexpr size_t kPieceBytes = 1024;
  // _server_main's results.
  static constexpr int kStopped = 0;
  static constexpr int kSelectFailed = 1;
  static constexpr int kSetUpFailed = 2;

  explicit TCPServer(RingBuffer* ring) : buffer(ring) {}

  // The listener loop: returns kStopped once `stop` is set, kSelectFailed
  // when waiting for sockets fails, kSetUpFailed when the listening socket
  // cannot be made (after one error line naming the step).
  int _server_main();

  int result = 0;
  std::atomic<int> stop{0};
  std::atomic<int> running{0};
  RingBuffer* buffer;
  // Where it listens: the loopback interface only, unless a developer asks
  // for another address (host byte order); port 0 lets the system choose.
  uint32_t address = 0x7F000001u;
  uint16_t port = kPort;
  // The port actually bound, once listening (for port 0).
  std::atomic<uint16_t> boundPort{0};

  // Appends received bytes to the ring; what does not fit is dropped with
  // one "read_buffer.write_full" line giving the count.
  void store(const uint8_t* bytes, size_t count);
};

// The thread body: runs the loop, keeps its result, then clears `running`.
void server_main(TCPServer* server);

// "tcp.server.ERROR: '<text>' with code <code>" on standard output.
void _server_err(const char* text, const char* code);
void _server_err(const char* text, int code);
// "tcp.server.dbg: '<text>' <detail>" on standard output.
void _server_dbg(const char* text, const char* detail);

// The bytes as printable text in `out` (always ended by a zero byte):
// printable bytes as they are, \n \r \t, other control bytes as \xHH. Stops
// early when the next byte would not fit. The length written.
size_t str_repr(char* out, size_t outSize, const uint8_t* begin, const uint8_t* end);

}  // namespace simpletcpserver
