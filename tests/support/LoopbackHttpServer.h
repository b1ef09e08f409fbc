// A one-request-per-connection HTTP server on 127.0.0.1 for the analytics
// clients' tests: it reads each request whole (head, then as many body bytes
// as its Content-Length says), records it and answers 200. With
// hold() set it keeps the answer back until release(), so a test can act
// while a request is in flight. Nothing leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// The head ends before the blank line and the body is cut to the announced length. If the
// connection ends before the blank line, everything received is in the head.
struct HttpRequest {
  std::string head;
  std::string body;
};

// One thread serves the connections in turn, so a held answer also delays every later request. The
// mutex guards `m_held` and `m_requests`; the one condition variable signals both new requests and
// a release.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back for `base()`.
    address.sin_port = 0;
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 16);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, when the socket listens and all members exist. A client may connect even
    // before the thread reaches accept.
    m_thread = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    // A held answer would block the thread for ever, so it is released first. The shutdown then
    // wakes a blocked accept, whose failure ends `serve()`, and only then can the join return.
    release();
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_thread.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  void hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held = false;
    }
    m_changed.notify_all();
  }
  // The limit only keeps a broken build from hanging.
  bool waitForRequests(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts all requests since the start, and returns once they are recorded, which may be before
    // they are answered.
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_requests.size() >= count; });
  }
  std::vector<HttpRequest> requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  void serve() {
    for (;;) {
      const int connection = accept(m_listener, nullptr, nullptr);
      if (connection < 0) return;
      HttpRequest request = readRequest(connection);
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        m_changed.notify_all();
        // Waiting gives up the mutex, so a test can still call `requests()` and `release()` while
        // the answer is held.
        m_changed.wait(lock, [&] { return !m_held; });
      }
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!write(connection, answer, sizeof answer - 1);
      close(connection);
    }
  }
  static HttpRequest readRequest(int connection) {
    std::string data;
    char block[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    for (;;) {
      if (headEnd == std::string::npos) {
        // Searches from the start each time, so a blank line split across two reads is still
        // found.
        headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          std::smatch match;
          const std::string head = data.substr(0, headEnd);
          if (std::regex_search(head, match, std::regex("Content-Length: ([0-9]+)", std::regex::icase)))
            bodyLength = std::stoul(match[1]);
        }
      }
      // With the blank line at offset 100 and a Content-Length of 5, reading stops at 109 bytes;
      // without the header the length counts as 0.
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength) break;
      const ssize_t got = read(connection, block, sizeof block);
      if (got <= 0) break;
      data.append(block, static_cast<std::size_t>(got));
    }
    if (headEnd == std::string::npos) return {data, ""};
    return {data.substr(0, headEnd), data.substr(headEnd + 4, bodyLength)};
  }

  int m_listener = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  std::vector<HttpRequest> m_requests;
};

}  // namespace loopback
