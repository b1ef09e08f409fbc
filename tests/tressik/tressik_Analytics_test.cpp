// The analytics client against a loopback HTTP server: the hits' bodies and
// headers, the ring's limits, the client id file, stopping, and a server
// that is down. Nothing leaves the machine.

#include "tressik_Analytics.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "tressik_TestMedia.h"

namespace {

// The value of a key in a hit body.
std::string field(const std::string& body, const std::string& key) {
  std::smatch match;
  // The key counts only at the start of the body or after an ampersand, so asking
  // "v=1&t=event&tid=x" for "t" gives "event" and never the value of "tid". A missing key gives
  // "<absent>", which differs from a key present with an empty value.
  if (!std::regex_search(body, match, std::regex("(^|&)" + key + "=([^&]*)"))) return "<absent>";
  return match[2];
}

class AnalyticsTest : public tressik_test::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    // The last argument replaces a value inherited from the environment, so the clients a test
    // builds afterwards are pointed at the loopback server.
    setenv("KWTV_ANALYTICS_URL", server.base().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KWTV_ANALYTICS_URL");
    MediaFixture::TearDown();
  }
  // The thread works on the caller's client through a pointer, so the client must stay alive until
  // the sender is joined. The user agent is set first because the thread may read it as soon as it
  // starts.
  void startSender(analytics::Anal& client) {
    client.userAgent = "Ombrast 4.0";
    sender = std::thread(analytics::run, &client);
  }
  // The flag has to be set before the join, which returns only once run has ended. After that no
  // further hit can be sent, so a test can compare exact request counts.
  void stopSender(analytics::Anal& client) {
    client.stop.store(true);
    sender.join();
  }

  loopback::LoopbackHttpServer server;
  std::thread sender;
};

TEST_F(AnalyticsTest, ThePageViewGoesFirstWithTheConfiguredHeaders) {
  analytics::Anal client;
  startSender(client);
  ASSERT_TRUE(server.waitForRequests(1));
  stopSender(client);
  const loopback::HttpRequest first = server.requests()[0];
  // A search backwards from position 0 can match only at the very start, which makes this a prefix
  // check.
  EXPECT_EQ(0u, first.body.rfind("v=1&tid=", 0)) << first.body;
  EXPECT_EQ("pageview", field(first.body, "t"));
  EXPECT_EQ(client.clientId, field(first.body, "cid"));
  EXPECT_TRUE(std::regex_match(field(first.body, "z"), std::regex("[0-9A-F]{16}")));
  EXPECT_NE(std::string::npos, first.head.find("POST /collect HTTP/1.1")) << first.head;
  EXPECT_NE(std::string::npos, first.head.find("\r\nConnection: close")) << first.head;
  EXPECT_NE(std::string::npos, first.head.find("\r\nUser-Agent: Ombrast 4.0")) << first.head;
  EXPECT_NE(std::string::npos, first.head.find("\r\nReferer: ")) << first.head;
  EXPECT_EQ(1u, server.requests().size()) << "no event, no event hit";
}

// The sender starts last so that no slot is freed while the ring fills. Nine of the ten events get
// in; with the page view that makes ten requests. Requests 1 to 9 carry start-0 to start-8, so it
// is the newest event that is lost, not the oldest.
TEST_F(AnalyticsTest, TenEventsQueuedBeforeTheSenderGiveNineHitsInOrder) {
  analytics::Anal client;
  for (uint32_t i = 0; i < 10; ++i) client.event("game", ("start-" + std::to_string(i)).c_str(), "timestamp", i);
  startSender(client);
  ASSERT_TRUE(server.waitForRequests(10));
  stopSender(client);
  const auto requests = server.requests();
  ASSERT_EQ(10u, requests.size());
  for (uint32_t i = 0; i < 9; ++i) {
    const std::string& body = requests[i + 1].body;
    EXPECT_EQ(0u, body.rfind("v=1&t=event&tid=", 0)) << body;
    EXPECT_EQ("start-" + std::to_string(i), field(body, "ea"));
    EXPECT_EQ("game", field(body, "ec"));
    EXPECT_EQ("timestamp", field(body, "el"));
    EXPECT_EQ(std::to_string(i), field(body, "ev"));
  }
}

// The value is sent as a signed 32-bit number, so from 2147483648 on it comes out 4294967296
// lower: 4294967295 becomes -1 and 2147483648 becomes -2147483648.
TEST_F(AnalyticsTest, ValuesFromTwoToTheThirtyFirstOnAreSentNegative) {
  analytics::Anal client;
  client.event("game", "finish-arcade", "score", 4294967295u);
  client.event("game", "finish-arcade", "score", 2147483648u);
  startSender(client);
  ASSERT_TRUE(server.waitForRequests(3));
  stopSender(client);
  EXPECT_EQ("-1", field(server.requests()[1].body, "ev"));
  EXPECT_EQ("-2147483648", field(server.requests()[2].body, "ev"));
}

TEST_F(AnalyticsTest, TheClientIdIsMadeOnceAndReused) {
  std::string first;
  {
    // The inner scope ends this client before the next one is built, so the second can only have
    // the same id by way of the file.
    analytics::Anal client;
    first = client.clientId;
  }
  const std::string stored = tressik_test::readFile(scratch + "/save/ga.cid");
  // 32 hex digits and four dashes make 36, so the file holds the bare id with no line break after
  // it.
  ASSERT_EQ(36u, stored.size()) << stored;
  EXPECT_EQ(first, stored);
  EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << stored;
  analytics::Anal again;
  startSender(again);
  ASSERT_TRUE(server.waitForRequests(1));
  stopSender(again);
  EXPECT_EQ(first, field(server.requests()[0].body, "cid"));
}

struct StoredId {
  const char* name;
  std::string text;
  bool kept;
};

class StoredClientIds : public AnalyticsTest, public ::testing::WithParamInterface<StoredId> {};

// The file must be in place before the client is constructed, and the folder is made here because
// no client has run yet. A refused id is replaced both in memory and on disk.
TEST_P(StoredClientIds, AreKeptOnlyWhenAHitCanCarryThem) {
  ASSERT_EQ(0, std::system(("mkdir -p '" + scratch + "/save'").c_str()));
  tressik_test::writeFile(scratch + "/save/ga.cid", GetParam().text);
  analytics::Anal client;
  if (GetParam().kept) {
    EXPECT_EQ(GetParam().text, client.clientId);
  } else {
    EXPECT_EQ(36u, client.clientId.size()) << "regenerated";
    EXPECT_EQ(client.clientId, tressik_test::readFile(scratch + "/save/ga.cid")) << "and stored";
  }
}

// 64 characters is the longest id kept and 65 the first refused. An ampersand would end the cid
// value early: "a&t=x" would add a second "t" parameter to the hit.
INSTANTIATE_TEST_SUITE_P(Files, StoredClientIds,
                         ::testing::Values(StoredId{"Ordinary", "my-client-7", true},
                                           StoredId{"SixtyFourCharacters", std::string(64, 'a'), true},
                                           StoredId{"Empty", "", false},
                                           StoredId{"SixtyFiveCharacters", std::string(65, 'a'), false},
                                           StoredId{"LineBreak", "abc\n", false}, StoredId{"Ampersand", "a&t=x", false},
                                           StoredId{"ControlByte", std::string("ab\x01", 3), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holding the server's answer keeps the sender busy with the page view while the events queue up.
// The stop flag is set before the release, so the sender finds it when it returns from that hit.
// stopSender does not fit here, since the release must come between setting the flag and joining.
TEST_F(AnalyticsTest, StopSendsNoneOfThePendingEvents) {
  analytics::Anal client;
  server.hold();
  startSender(client);
  ASSERT_TRUE(server.waitForRequests(1));  // the page view is in flight
  for (int i = 0; i < 5; ++i) client.event("ui", "help", "timestamp", 1);
  client.stop.store(true);
  server.release();
  sender.join();
  EXPECT_EQ(1u, server.requests().size());
}

TEST_F(AnalyticsTest, LongTextsAreCutToTheirFields) {
  analytics::Anal client;
  const std::string longCategory(400, 'c');
  client.event(longCategory.c_str(), "a", "l", 1);
  // Cut to 500 + 500 characters the hit still fits its 2048 bytes.
  const std::string action(700, 'a'), label(700, 'l');
  client.event("game", action.c_str(), label.c_str(), 2);
  client.event("game", "last", "x", 3);
  // The ring is inspected before the sender starts, while no other thread uses it. A fresh client
  // fills it from slot 0, and since the page view goes first, slot n becomes request n + 1.
  EXPECT_EQ(150u, std::strlen(client.ring[0].category));
  EXPECT_EQ(500u, std::strlen(client.ring[1].action));
  EXPECT_EQ(500u, std::strlen(client.ring[1].label));
  startSender(client);
  ASSERT_TRUE(server.waitForRequests(4));
  stopSender(client);
  const auto requests = server.requests();
  EXPECT_EQ(std::string(150, 'c'), field(requests[1].body, "ec"));
  EXPECT_EQ(std::string(500, 'a'), field(requests[2].body, "ea"));
  EXPECT_EQ("last", field(requests[3].body, "ea"));
}

// A parameter is added whole or not at all: the refused one leaves the earlier text and its
// closing zero untouched, and only the complete flag tells that something is missing.
TEST(AnalyticsParams, AHitThatWouldNotFitIsMarkedAndLeftAsItWas) {
  char buffer[16];
  analytics::Params params(buffer, sizeof buffer);
  params.add("v", "1");
  params.add("t", "event");
  EXPECT_STREQ("v=1&t=event", buffer);
  params.add("ec", "game");  // 11 + 8 bytes and the zero do not fit 16
  EXPECT_FALSE(params.complete);
  EXPECT_STREQ("v=1&t=event", buffer);
}

// The separator depends on what the buffer already holds: an empty one gets "z=" directly, a
// filled one "&z=".
TEST(AnalyticsParams, TheSignatureFollowsWithOrWithoutAnAmpersand) {
  char buffer[64];
  analytics::Params empty(buffer, sizeof buffer);
  analytics::add_random_sig(empty);
  EXPECT_TRUE(std::regex_match(std::string(buffer), std::regex("z=[0-9A-F]{16}"))) << buffer;
  char other[64];
  analytics::Params filled(other, sizeof other);
  filled.add("v", "1");
  analytics::add_random_sig(filled);
  EXPECT_TRUE(std::regex_match(std::string(other), std::regex("v=1&z=[0-9A-F]{16}"))) << other;
}

TEST(AnalyticsClientId, IsThirtySixCharactersFromEighteenDrawsAndWritesNothingBeyond) {
  char out[48];
  std::memset(out, '#', sizeof out);
  std::srand(7);
  generate_guid_str(out);
  EXPECT_EQ(36u, std::strlen(out));
  // The id fills bytes 0 to 35 and its closing zero is byte 36, so the filler must be intact from
  // byte 37 on.
  for (size_t i = 37; i < sizeof out; ++i) EXPECT_EQ('#', out[i]) << "byte " << i << " was written";
  EXPECT_TRUE(
      std::regex_match(std::string(out), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << out;
}

TEST(AnalyticsHex, GivesUpperCaseDigits) {
  const std::string digits = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(digits[static_cast<size_t>(i)], hex(i));
}

class AnalyticsOffline : public tressik_test::MediaFixture {};

TEST_F(AnalyticsOffline, AServerThatIsDownGivesOneErrorLineAndNoRetry) {
  // A port that was just free: nothing listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system to choose a free one on bind;
  // getsockname then reports which it was. The socket never listens and is closed before the
  // client runs, so connections to that port are refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  setenv("KWTV_ANALYTICS_URL", ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
  analytics::Anal client;
  client.event("ui", "help", "timestamp", 5);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // Both captures begin before the thread does, so its first lines are not missed.
  std::thread sender(analytics::run, &client);
  // The event is taken (and logged) after the page view failed.
  ASSERT_TRUE(tressik_test::waitUntil([&] { return client.readIndex.load() == client.writeIndex.load(); }));
  client.stop.store(true);
  // Joining before the captured text is read makes sure the sender has written its last line.
  sender.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("KWTV_ANALYTICS_URL");
  size_t failures = 0;
  for (size_t at = err.find("curl_easy_perform() failed: "); at != std::string::npos;
       at = err.find("curl_easy_perform() failed: ", at + 1))
    ++failures;
  EXPECT_EQ(2u, failures) << "the page view and the one event, no retry\n" << err;
  EXPECT_NE(std::string::npos, out.find("Anal: event help\n")) << out;
}

// With no address set the ring is still emptied, so events do not pile up. The log line on
// standard output therefore shows that an event was taken, not that it was sent.
TEST_F(AnalyticsOffline, WithoutAnEndpointNothingIsSentButEventsAreTaken) {
  unsetenv("KWTV_ANALYTICS_URL");
  analytics::Anal client;
  client.event("ui", "help", "timestamp", 5);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::thread sender(analytics::run, &client);
  ASSERT_TRUE(tressik_test::waitUntil([&] { return client.readIndex.load() == client.writeIndex.load(); }));
  client.stop.store(true);
  sender.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, err.find("curl_easy_perform")) << err;
  EXPECT_EQ(std::string::npos, err.find("== Info")) << "no transfer was tried\n" << err;
  EXPECT_NE(std::string::npos, out.find("Anal: event help\n")) << out;
}

}  // namespace
