// The debug listener on the loopback interface, its ring and the printable
// form of received bytes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "pool_DebugServer.h"

namespace simpletcpserver {
namespace {

using test_support::waitUntil;

// Returns a connected descriptor that the caller has to close, or -1 when the connection is
// refused, in which case the socket is already closed.
int connectTo(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A listener on its thread, stopped and joined at the end.
struct RunningServer {
  explicit RunningServer(size_t ringBytes, uint16_t port) : storage(ringBytes), ring(storage.data(), ringBytes) {
    server.port = port;
    // Set before the thread starts. Otherwise listening() could see running at 0 before the server
    // had begun and take that for a server that has ended.
    server.running = 1;
    thread = std::thread(server_main, &server);
  }
  // The thread uses server, ring and storage, so it has to be joined before they are destroyed.
  // The join needs a joinable thread, which a test that joins early must put back.
  ~RunningServer() {
    server.stop = 1;
    thread.join();
  }
  // The wait ends either when a port is published or when the server gives up. The second check
  // tells the two apart, so a failed set-up returns false without waiting for the time limit.
  bool listening() {
    return waitUntil([&] { return server.boundPort.load() != 0 || server.running.load() == 0; }) &&
           server.boundPort.load() != 0;
  }
  // The order of these members matters: ring points into storage and server points at ring, so
  // each must be built after the one it uses.
  std::vector<uint8_t> storage;
  RingBuffer ring;
  TCPServer server{&ring};
  std::thread thread;
};

TEST(DebugServer, OnTheLoopbackPortARingOfEightStoresSevenBytesAndDropsTheRest) {
  RunningServer running(8, TCPServer::kPort);
  ASSERT_TRUE(running.listening());
  EXPECT_EQ(running.server.boundPort.load(), 8889);
  // Capture begins before the client connects, so the line about the new connection is included.
  testing::internal::CaptureStdout();
  const int client = connectTo(8889);
  ASSERT_GE(client, 0);
  const std::string sent = "0123456789AB";
  ASSERT_EQ(write(client, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  // Twelve bytes are sent and seven fit in a ring of eight, so the write index stops at 7 and the
  // remaining 5 are the number in the write_full message.
  ASSERT_TRUE(waitUntil([&] { return running.ring.writeIndex.load() == 7; }));
  close(client);
  ASSERT_TRUE(waitUntil([&] { return running.ring.writeIndex.load() == 7; }));
  running.server.stop = 1;
  // Joining before the output is collected makes sure the server has printed everything and no
  // longer touches the ring.
  running.thread.join();
  // Gives the destructor a joinable thread again, since joining one that was already joined
  // throws.
  running.thread = std::thread([] {});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tcp.server.dbg: 'read_buffer.write_full' 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tcp.server.dbg: 'new connection\n' \n"), std::string::npos) << out;
  uint8_t got[16];
  const size_t taken = running.ring.read(got, sizeof got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), taken), "0123456");
  EXPECT_EQ(running.server.result, TCPServer::kStopped);
  EXPECT_EQ(running.server.running.load(), 0);
}

TEST(DebugServer, ABigSendArrivesInPiecesOfAtMost1024BytesAndAReaderDrainsIt) {
  // Port 0 lets the system choose a free port, which the test then reads from boundPort.
  RunningServer running(4096, 0);
  ASSERT_TRUE(running.listening());
  const int client = connectTo(running.server.boundPort.load());
  ASSERT_GE(client, 0);
  std::string sent(2000, 'x');
  // The letters repeat every 26 bytes, and 1024 is not a multiple of 26, so a lost or repeated
  // piece of that size would shift the text and fail the comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(write(client, sent.data(), sent.size()), 2000);
  std::string drained;
  // The condition itself does the reading: each poll takes up to 300 bytes until all 2000 have
  // arrived, which needs at least seven polls that find data.
  ASSERT_TRUE(waitUntil([&] {
    uint8_t piece[300];
    const size_t taken = running.ring.read(piece, sizeof piece);
    drained.append(reinterpret_cast<char*>(piece), taken);
    return drained.size() >= sent.size();
  }));
  EXPECT_EQ(drained, sent);
  close(client);
}

TEST(DebugServer, ListensOnlyOnTheLoopbackInterface) {
  RunningServer running(16, 0);
  ASSERT_TRUE(running.listening());
  // INADDR_LOOPBACK is in host byte order, so address is held that way too and is compared without
  // htonl.
  EXPECT_EQ(running.server.address, static_cast<uint32_t>(INADDR_LOOPBACK));
}

TEST(DebugServer, APortInUseIsAReportedFailureNotTheEndOfTheProcess) {
  RunningServer first(16, 0);
  ASSERT_TRUE(first.listening());
  testing::internal::CaptureStdout();
  std::vector<uint8_t> storage(16);
  RingBuffer ring(storage.data(), storage.size());
  TCPServer second(&ring);
  second.port = first.server.boundPort.load();
  second.running = 1;
  // Runs on the test's own thread, so reaching the next line already shows that a failed bind
  // returns to the caller.
  server_main(&second);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(second.result, TCPServer::kSetUpFailed);
  EXPECT_EQ(second.running.load(), 0);
  EXPECT_NE(out.find("tcp.server.ERROR: 'bind' with code none\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tcp.server.dbg: 'socket' \n"), std::string::npos) << out;
}

struct ReprCase {
  const char* name;
  std::string bytes;
  size_t outSize;
  const char* text;
};

class StrRepr : public testing::TestWithParam<ReprCase> {};

TEST_P(StrRepr, WritesPrintableText) {
  const ReprCase& c = GetParam();
  // Filled with '#' rather than zeros, so that a missing terminator is not hidden by the buffer's
  // starting contents.
  std::vector<char> out(c.outSize, '#');
  const auto* begin = reinterpret_cast<const uint8_t*>(c.bytes.data());
  const size_t written = str_repr(out.data(), out.size(), begin, begin + c.bytes.size());
  EXPECT_STREQ(out.data(), c.text);
  // The returned length leaves out the terminator.
  EXPECT_EQ(written, std::string(c.text).size());
}

// Plain text stops when two places are left: of "abcdef" in 5, only "abc" is written. An escape
// needs six: in 7 places "ab" leaves five and the \x02 is dropped, while "a" leaves six and it
// fits. Strings holding a zero byte need the explicit length, or they would end at it.
INSTANTIATE_TEST_SUITE_P(Table, StrRepr,
                         testing::Values(ReprCase{"Escapes", std::string("A\n\x01", 3), 64, "A\\n\\x01"},
                                         ReprCase{"TabAndReturn", "\t\r", 64, "\\t\\r"},
                                         ReprCase{"HighBytesAsTheyAre", "\x7f\xff", 64, "\x7f\xff"},
                                         ReprCase{"PlainStopsWithTwoPlacesLeft", "abcdef", 5, "abc"},
                                         ReprCase{"EscapeNeedsMoreThanFivePlaces", std::string("ab\x02", 3), 7, "ab"},
                                         ReprCase{"EscapeFitsWithSixPlacesLeft", std::string("a\x02", 2), 7, "a\\x02"},
                                         ReprCase{"NulByte", std::string("\0", 1), 8, "\\x00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first write stores 1, 2 and 3 of the five bytes. Reading two leaves one, so 4 and 5 both
// fit, 4 in the last slot and 5 wrapped round to the first. The final read crosses the end and
// still gives 3, 4, 5.
TEST(Ring, HoldsOneByteLessThanItsCapacityAndWraps) {
  uint8_t storage[4];
  RingBuffer ring(storage, 4);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(ring.write(bytes, 5), 3u);
  uint8_t out[8];
  EXPECT_EQ(ring.read(out, 2), 2u);
  EXPECT_EQ(ring.write(bytes + 3, 2), 2u);
  EXPECT_EQ(ring.read(out, 8), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{3, 4, 5}));
}

}  // namespace
}  // namespace simpletcpserver
