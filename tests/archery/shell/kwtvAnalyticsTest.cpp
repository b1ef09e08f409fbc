// The analytics client against a loopback HTTP server: the hit URLs and
// headers, level events, the client id file, oversized hits, ordering
// behind a slow transfer and shutdown. Nothing leaves the machine.
#include "kwtvAnalytics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "FileContents.h"
#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using loopback::LoopbackHttpServer;

// The tracking id as the application passes it.
constexpr const char* Tracking = "TS-40519632-03";

std::string requestLine(const loopback::HttpRequest& request) {
  return request.head.substr(0, request.head.find("\r\n"));
}

// The value of a query key in a request line, "<absent>" when missing.
std::string query(const std::string& line, const std::string& key) {
  // The key must follow ? or &, so ea cannot match inside a longer name, and the value stops at
  // the next & or at the space before HTTP/1.1. The text stays percent-encoded, and a key that is
  // there with no value gives an empty string, not the marker for absent.
  std::smatch match;
  if (!std::regex_search(line, match, std::regex("[?&]" + key + "=([^& ]*)"))) return "<absent>";
  return match[1];
}

class Analytics : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KWTV_ANALYTICS_URL", (server.base() + "/").c_str(), 1);
    setenv("KWTV_GAME_SERVICE_URL", "http://games.invalid", 1);
  }
  void TearDown() override {
    // A held server must answer first: shutdown joins the transfer in flight and would otherwise
    // wait for it. This also serves a test that stops at a failed ASSERT while the server is held.
    // Tests that already shut the client down reach the next call a second time.
    server.release();
    kwtvAnalytics::shutdown();
    unsetenv("KWTV_ANALYTICS_URL");
    unsetenv("KWTV_GAME_SERVICE_URL");
  }
  void start() { kwtvAnalytics::init(Tracking, save.c_str()); }
  std::string idFile() const { return test_support::readFile(save / "ga.cid"); }

  LoopbackHttpServer server;
  const test_scratch::Folder folder{"archery_analytics"};
  const fs::path save = folder.path();
};

TEST_F(Analytics, PageviewIsOneGetWithTheHeadersInOrder) {
  start();
  kwtvAnalytics::sendPageview("start");
  ASSERT_TRUE(server.waitForRequests(1));
  const loopback::HttpRequest request = server.requests()[0];
  const std::string line = requestLine(request);
  // The id is checked for its form before it goes into the pattern below, where hex digits and
  // hyphens match themselves. The number in z may be any, so only digits are required of it.
  const std::string id = kwtvAnalytics::clientId();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
  EXPECT_TRUE(std::regex_match(line, std::regex("GET /collect\\?v=1&tid=TS-40519632-03&cid=" + id +
                                                "&t=pageview&dl=http%3A%2F%2Fgames.invalid%2Fgames%2Fmolvane%2F"
                                                "&z=[0-9]+ HTTP/1.1")))
      << line;
  // The leading CRLF ties each match to the start of a header line, and the offsets then give the
  // order. The User-Agent pattern has no closing CRLF, so whatever follows 4.x is left open.
  const std::size_t connection = request.head.find("\r\nConnection: close\r\n");
  const std::size_t referer = request.head.find("\r\nReferer: http://games.invalid/\r\n");
  const std::size_t agent = request.head.find("\r\nUser-Agent: Ombrast 4.x");
  ASSERT_NE(connection, std::string::npos) << request.head;
  ASSERT_NE(referer, std::string::npos) << request.head;
  ASSERT_NE(agent, std::string::npos) << request.head;
  EXPECT_LT(connection, referer);
  EXPECT_LT(referer, agent);
  EXPECT_EQ(request.body, "");
}

struct LevelCase {
  const char* what;
  void (*send)();
  const char* category;
  const char* action;
};

class LevelEvents : public Analytics, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelEvents, CarryTheLevelAndTheScoreBand) {
  start();
  GetParam().send();
  ASSERT_TRUE(server.waitForRequests(1));
  const std::string line = requestLine(server.requests()[0]);
  // rfind with position 0 can match only at the start, so this is a prefix test. Events put t
  // ahead of tid, unlike the pageview.
  EXPECT_EQ(line.rfind("GET /collect?v=1&t=event&tid=TS-40519632-03&cid=", 0), 0u) << line;
  EXPECT_EQ(query(line, "ec"), GetParam().category);
  EXPECT_EQ(query(line, "ea"), GetParam().action);
  EXPECT_EQ(query(line, "el"), "");
  EXPECT_EQ(query(line, "ev"), "0");
  EXPECT_NE(query(line, "z"), "<absent>");
}

// Bands are 5000 wide and start at the score divided by 5000, in whole numbers, times 5000: 12345
// gives 2 and so 10000 to 15000, 4999 gives 0 and so 0 to 5000. For -1 the division truncates to 0
// as well; rounding down would give a band from -5000.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelEvents,
    ::testing::Values(LevelCase{"Win", [] { ap_sendLevelWinEvent(3, 12345); }, "Level%3A%203",
                                "Win%20%5B10000%20-%2015000%5D"},
                      LevelCase{"WinJustBelowABand", [] { ap_sendLevelWinEvent(1, 4999); }, "Level%3A%201",
                                "Win%20%5B0%20-%205000%5D"},
                      LevelCase{"WinNegativeTruncatesTowardsZero", [] { ap_sendLevelWinEvent(1, -1); }, "Level%3A%201",
                                "Win%20%5B0%20-%205000%5D"},
                      LevelCase{"Lose", [] { ap_sendLevelLoseEvent(12); }, "Level%3A%2012", "Lose"},
                      LevelCase{"Abort", [] { ap_sendLevelAbortEvent(0); }, "Level%3A%200", "Abort"}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.what; });

struct StoredIdCase {
  const char* what;
  std::string bytes;
  bool kept;
};

class StoredClientIds : public Analytics, public ::testing::WithParamInterface<StoredIdCase> {};

TEST_P(StoredClientIds, OnlyA36CharacterUrlSafeIdIsKept) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before init looks for an id.
  std::ofstream(save / "ga.cid", std::ios::binary) << GetParam().bytes;
  start();
  const std::string id = kwtvAnalytics::clientId();
  if (GetParam().kept) {
    EXPECT_EQ(id, GetParam().bytes);
  } else {
    EXPECT_NE(id, GetParam().bytes);
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(kwtvAnalytics::isUsableClientId(id.data(), id.size()));
    EXPECT_EQ(idFile(), id);
  }
}

// The last three cases are 36 bytes long, like the valid one, so only their characters can cause
// the rejection; 35 and 37 bytes test either side of the length.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredClientIds,
    ::testing::Values(StoredIdCase{"Valid", "0123abcd-4567-89ab-cdef-0123456789ab", true},
                      StoredIdCase{"ThirtyFiveBytes", "0123abcd-4567-89ab-cdef-0123456789a", false},
                      StoredIdCase{"ThirtySevenBytes", "0123abcd-4567-89ab-cdef-0123456789abc", false},
                      StoredIdCase{"Empty", "", false},
                      StoredIdCase{"BreaksTheQuery", "0123abcd-4567-89ab-cdef-01234&t=evil", false},
                      StoredIdCase{"ControlBytes", std::string(35, 'a') + '\n', false},
                      StoredIdCase{"HighBytes", std::string(35, 'a') + '\xE9', false}),
    [](const ::testing::TestParamInfo<StoredIdCase>& info) { return info.param.what; });

TEST_F(Analytics, NewIdIsWrittenAndReadBackNextRun) {
  start();
  const std::string first = kwtvAnalytics::clientId();
  EXPECT_EQ(idFile(), first);
  // Shutting down before the second init makes it stand for a new run over the same folder; an id
  // made afresh would not match the first.
  kwtvAnalytics::shutdown();
  start();
  EXPECT_EQ(kwtvAnalytics::clientId(), first);
}

TEST_F(Analytics, HitThatWouldNotFitIsDroppedAndTheNextOneSent) {
  start();
  // The category alone is as long as the longest URL, so the hit cannot fit whatever else goes
  // into it.
  const std::string huge(kwtvAnalytics::MaxUrlLength, 'x');
  kwtvAnalytics::sendEvent(huge.c_str(), "a", "", 0);
  kwtvAnalytics::sendEvent("small", "a", "", 1);
  ASSERT_TRUE(server.waitForRequests(1));
  kwtvAnalytics::shutdown();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(query(requestLine(server.requests()[0]), "ec"), "small");
}

TEST_F(Analytics, HitsQueuedDuringASlowTransferFollowInOrder) {
  start();
  server.hold();
  kwtvAnalytics::sendEvent("first", "a", "", 0);
  // Waiting for this request makes sure it occupies the transfer, with its answer held back,
  // before the other two are queued.
  ASSERT_TRUE(server.waitForRequests(1));
  kwtvAnalytics::sendEvent("second", "a", "", 0);
  kwtvAnalytics::sendEvent("third", "a", "", 0);
  server.release();
  ASSERT_TRUE(server.waitForRequests(3));
  const auto requests = server.requests();
  EXPECT_EQ(query(requestLine(requests[1]), "ec"), "second");
  EXPECT_EQ(query(requestLine(requests[2]), "ec"), "third");
}

TEST_F(Analytics, ShutdownDropsQueuedHits) {
  start();
  server.hold();
  kwtvAnalytics::sendEvent("inflight", "a", "", 0);
  ASSERT_TRUE(server.waitForRequests(1));
  for (int i = 0; i < 5; ++i) kwtvAnalytics::sendEvent("queued", "a", "", i);
  // The transfer in flight ends when the server answers; the join waits
  // for it, and the queued hits are dropped.
  std::thread answer([this] {
    // The delay gives shutdown time to begin while the answer is still held; released earlier, the
    // client could go on to send queued hits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.release();
  });
  kwtvAnalytics::shutdown();
  answer.join();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(kwtvAnalytics::isRunning());
}

struct SilentCase {
  const char* what;
  const char* endpoint;
  const char* tracking;
};

class NothingSent : public Analytics, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(NothingSent, WithoutEndpointOrTrackingId) {
  // A null endpoint removes the variable, the word server keeps the address from SetUp, and other
  // text, the empty string included, replaces it.
  if (GetParam().endpoint == nullptr)
    unsetenv("KWTV_ANALYTICS_URL");
  else if (std::string(GetParam().endpoint) != "server")
    setenv("KWTV_ANALYTICS_URL", GetParam().endpoint, 1);
  kwtvAnalytics::init(GetParam().tracking, save.c_str());
  kwtvAnalytics::sendPageview("start");
  ap_sendLevelWinEvent(1, 10);
  EXPECT_EQ(kwtvAnalytics::hitsQueued(), 0);
  kwtvAnalytics::shutdown();
  // Then a client that does send, to show the server would have seen them.
  setenv("KWTV_ANALYTICS_URL", server.base().c_str(), 1);
  // Hits from the silent client would have come ahead of this one, so a single request with the
  // category after shows there were none. The address has no trailing slash here, unlike in SetUp.
  start();
  kwtvAnalytics::sendEvent("after", "a", "", 0);
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(query(requestLine(server.requests()[0]), "ec"), "after");
}

INSTANTIATE_TEST_SUITE_P(Table, NothingSent,
                         ::testing::Values(SilentCase{"NoEndpoint", nullptr, Tracking},
                                           SilentCase{"EmptyEndpoint", "", Tracking},
                                           SilentCase{"EmptyTrackingId", "server", ""}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return info.param.what; });

}  // namespace
