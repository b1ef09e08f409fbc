/*
 * Runs a select() loop that accepts TCP connections and copies what they send into a ring buffer
 * for another thread to drain. server_main() is the thread body around _server_main(), which hands
 * each received piece to store() and so to RingBuffer::write(). The ring needs no lock because
 * each side stores only its own index. The owner ends the loop by setting stop and learns of the
 * end from running.
 */
#include "pool_DebugServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace simpletcpserver {

// One slot stays empty so that equal indices can only mean an empty ring: with capacity 4 and both
// indices 0, three bytes are stored, then next wraps to 0 and the loop stops.
size_t RingBuffer::write(const uint8_t* bytes, size_t count) {
  const uint32_t size = static_cast<uint32_t>(capacity());
  if (size == 0) return 0;
  const uint32_t read = readIndex.load(std::memory_order_acquire);
  uint32_t at = writeIndex.load(std::memory_order_relaxed);
  size_t stored = 0;
  for (; stored < count; ++stored) {
    const uint32_t next = at + 1 == size ? 0 : at + 1;
    if (next == read) break;
    start[at] = bytes[stored];
    at = next;
  }
  // Release publishes the bytes copied above to a reader that loads this index with acquire.
  writeIndex.store(at, std::memory_order_release);
  return stored;
}

size_t RingBuffer::read(uint8_t* out, size_t count) {
  const uint32_t size = static_cast<uint32_t>(capacity());
  const uint32_t written = writeIndex.load(std::memory_order_acquire);
  uint32_t at = readIndex.load(std::memory_order_relaxed);
  size_t taken = 0;
  for (; taken < count && at != written; ++taken) {
    out[taken] = start[at];
    at = at + 1 == size ? 0 : at + 1;
  }
  // Stored only after the bytes are copied out, since the writer may then reuse their slots.
  readIndex.store(at, std::memory_order_release);
  return taken;
}

void _server_err(const char* text, const char* code) {
  std::printf("tcp.server.ERROR: '%s' with code %s\n", text, code);
  std::fflush(stdout);
}

void _server_err(const char* text, int code) { _server_err(text, std::to_string(code).c_str()); }

void _server_dbg(const char* text, const char* detail) {
  std::printf("tcp.server.dbg: '%s' %s\n", text, detail);
  std::fflush(stdout);
}

size_t str_repr(char* out, size_t outSize, const uint8_t* begin, const uint8_t* end) {
  if (outSize == 0) return 0;
  size_t at = 0;
  for (const uint8_t* p = begin; p != end; ++p) {
    const uint8_t byte = *p;
    const size_t left = outSize - at;
    if (byte >= 32) {
      if (left <= 2) break;
      out[at++] = static_cast<char>(byte);
      continue;
    }
    // An escape takes up to four characters plus the final zero, and the test keeps one byte more:
    // a 6-byte buffer takes \x01, a 5-byte one ends up empty.
    if (left <= 5) break;
    out[at++] = '\\';
    switch (byte) {
      case '\n': out[at++] = 'n'; break;
      case '\r': out[at++] = 'r'; break;
      case '\t': out[at++] = 't'; break;
      default: at += static_cast<size_t>(std::snprintf(out + at, left - 1, "x%02x", byte)); break;
    }
  }
  out[at] = '\0';
  return at;
}

void TCPServer::store(const uint8_t* bytes, size_t count) {
  const size_t stored = buffer->write(bytes, count);
  if (stored < count) _server_dbg("read_buffer.write_full", std::to_string(count - stored).c_str());
}

int TCPServer::_server_main() {
  _server_dbg("socket", "");
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) {
    _server_err("socket", "none");
    return kSetUpFailed;
  }
  auto setUpFailed = [&](const char* step) {
    _server_err(step, "none");
    close(listener);
    return kSetUpFailed;
  };
  _server_dbg("setsockopt", "");
  const int on = 1;
  if (setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return setUpFailed("setsockopt");
  _server_dbg("bind", "");
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(address);
  where.sin_port = htons(port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return setUpFailed("bind");
  _server_dbg("listen", "");
  if (listen(listener, 10) != 0) return setUpFailed("listen");
  // select() cannot watch a socket number beyond its set.
  if (listener >= FD_SETSIZE) return setUpFailed("listen");
  // With port 0 the system has picked the number by now, so it is read back.
  socklen_t length = sizeof where;
  getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
  boundPort.store(ntohs(where.sin_port));

  std::vector<int> connections;
  int outcome = kStopped;
  while (stop.load() == 0) {
    // select() overwrites the set, so it is rebuilt on each pass.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    int highest = listener;
    for (int c : connections) {
      FD_SET(c, &readable);
      if (c > highest) highest = c;
    }
    // Waits at most 10 ms, so a change of stop is noticed even without traffic.
    timeval timeout{0, 10000};
    if (select(highest + 1, &readable, nullptr, nullptr, &timeout) < 0) {
      _server_err("select", "none");
      outcome = kSelectFailed;
      break;
    }
    // In ascending order of socket number, as the set holds them.
    for (int s = 0; s <= highest; ++s) {
      if (!FD_ISSET(s, &readable)) continue;
      if (s == listener) {
        const int accepted = accept(listener, nullptr, nullptr);
        if (accepted < 0) {
          _server_err("accept", "none");
          continue;
        }
        if (accepted >= FD_SETSIZE) {
          // Beyond what select() can watch: refused rather than overrun.
          _server_err("accept", accepted);
          close(accepted);
          continue;
        }
        // The new socket is not in this pass's set, so it is first read after a later select().
        connections.push_back(accepted);
        _server_dbg("new connection\n", "");
        continue;
      }
      // What exceeds the array stays queued in the socket, and the next select() reports it again.
      uint8_t bytes[kPieceBytes];
      const ssize_t got = recv(s, bytes, sizeof bytes, 0);
      if (got < 0)
        _server_err("recv", static_cast<int>(got));
      else if (got == 0)
        _server_dbg("socket\n", "hung");
      if (got <= 0) {
        close(s);
        std::erase(connections, s);
        continue;
      }
      store(bytes, static_cast<size_t>(got));
    }
  }
  for (int c : connections) close(c);
  close(listener);
  return outcome;
}

void server_main(TCPServer* server) {
  // The result is written before running is cleared, so an owner who sees 0 can read it. Nothing
  // here sets running to 1.
  server->result = server->_server_main();
  std::atomic_thread_fence(std::memory_order_seq_cst);
  server->running.store(0);
}

}  // namespace simpletcpserver
