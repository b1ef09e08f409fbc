// The pool program's analytics client against a loopback collection server,
// its client id file, and the web link through the stand-in's launcher.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "FileContents.h"
#include "Launcher.h"
#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "pool_Analytics.h"
#include "zelb.h"

namespace pool {
namespace {

using test_support::readFile;
using test_support::writeFile;

// The client and its sender thread, posting to the server when one is
// given; stopped and joined at the end.
class Sender {
 public:
  // An empty endpoint removes the variable instead of leaving it alone, so a value from the
  // surrounding environment cannot reach the client.
  Sender(const std::string& saveDirectory, const std::string& endpoint) {
    if (endpoint.empty())
      unsetenv("KWTV_ANALYTICS_URL");
    else
      setenv("KWTV_ANALYTICS_URL", endpoint.c_str(), 1);
    // The variable must be set or cleared before this. Construction alone settles the client id:
    // the ClientIdFile cases check it without ever calling start().
    client = std::make_unique<analytics::Anal>(saveDirectory);
    client->agent = "durnsey-test";
  }
  // The thread gets a raw pointer, so the client has to outlive it. The agent is already set by
  // now, so that write cannot race with the sender.
  void start() { thread = std::thread(analytics::run, client.get()); }
  // Stop is raised before the join, which would otherwise wait on a loop not told to end. The
  // thread is not joinable if start() was never called or the test has joined it already, and
  // joining it then would throw.
  ~Sender() {
    client->stop = true;
    if (thread.joinable()) thread.join();
    unsetenv("KWTV_ANALYTICS_URL");
  }
  std::unique_ptr<analytics::Anal> client;
  std::thread thread;
};

// The value of one parameter of a hit's body.
std::string param(const std::string& body, const std::string& key) {
  std::smatch match;
  // The leading (^|&) ties the key to the start of a parameter, so "t" does not match inside
  // another name. Group 2 runs to the next ampersand: "ea" in "&ec=ui&ea=help&el=timestamp" gives
  // "help". The key goes into the pattern unescaped, so it must hold no regex characters.
  if (std::regex_search(body, match, std::regex("(^|&)" + key + "=([^&]*)"))) return match[2];
  // Differs from the empty string, which is the result for a parameter present without a value.
  return "<none>";
}

// Each test makes its Sender as a local, so the sender thread is joined before TearDown finalizes
// the platform.
class Analytics : public testing::Test {
 protected:
  void SetUp() override {
    setenv("KWTV_HEADLESS", "1", 1);
    static const ZELB_CALLBACKS_T callbacks{};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
  }
  void TearDown() override { ZELB_SYSTEM_Finalize(); }
  test_scratch::Folder save{"pool_analytics"};
  loopback::LoopbackHttpServer server;
};

TEST_F(Analytics, TheServerReceivesThePageViewAndTheHelpEvent) {
  Sender sender(save.path().string(), server.base());
  sender.start();
  sender.client->event("ui", "help", "timestamp", 1234);
  ASSERT_TRUE(server.waitForRequests(2));
  const std::vector<loopback::HttpRequest> requests = server.requests();
  const std::string& page = requests[0].body;
  EXPECT_NE(requests[0].head.find("POST /collect "), std::string::npos) << requests[0].head;
  EXPECT_NE(requests[0].head.find("User-Agent: durnsey-test"), std::string::npos) << requests[0].head;
  // The id is taken from the first hit, since it is not known beforehand; the event hit and the
  // saved file must then carry the same one.
  const std::string cid = param(page, "cid");
  EXPECT_EQ(cid.size(), 36u) << page;
  EXPECT_EQ(page, "v=1&tid=UA-40519632-07&cid=" + cid +
                      "&t=pageview&dl=http://games.example.com/games/durnsey/post/&z=0914985801");
  EXPECT_EQ(requests[1].body,
            "v=1&t=event&tid=UA-40519632-07&cid=" + cid + "&ec=ui&ea=help&el=timestamp&ev=1234&z=4120060434");
  // An exact comparison: the file holds the bare id, with no newline after it.
  EXPECT_EQ(readFile(save.path() / "ga.cid"), cid);
}

TEST_F(Analytics, TenEventsQueuedWhileTheSenderIsBlockedKeepNine) {
  // Holding the server before the start keeps the sender waiting on its page view, so it takes no
  // event while the loop below fills the queue.
  server.hold();
  Sender sender(save.path().string(), server.base());
  sender.start();
  ASSERT_TRUE(server.waitForRequests(1));
  // The name is a temporary that dies with the statement, so the test relies on event() copying
  // its text. The queue has room for e0 to e8; e9 is dropped.
  for (int i = 0; i < 10; ++i) sender.client->event("ui", ("e" + std::to_string(i)).c_str(), "timestamp", i);
  server.release();
  // Ten is the page view plus the nine events kept.
  ASSERT_TRUE(server.waitForRequests(10));
  // Every queued event had its turn: once the sender has stopped, what it
  // sent has been answered, and nothing more comes.
  ASSERT_TRUE(test_support::waitUntil([&] { return sender.client->readIndex == sender.client->writeIndex; }));
  sender.client->stop = true;
  sender.thread.join();
  const std::vector<loopback::HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 10u);
  // Request 0 is the page view, so event i is in request i + 1.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(param(requests[size_t(i) + 1].body, "ea"), "e" + std::to_string(i));
}

TEST_F(Analytics, WithoutAnEndpointNothingIsSent) {
  Sender sender(save.path().string(), "");
  // Capturing starts before the thread does, so nothing it prints is missed. The join further down
  // comes before the capture ends, because equal indices show only that the event was taken, not
  // that its line is out.
  testing::internal::CaptureStdout();
  sender.start();
  sender.client->event("ui", "about", "timestamp", 5);
  ASSERT_TRUE(test_support::waitUntil([&] { return sender.client->readIndex == sender.client->writeIndex; }));
  sender.client->stop = true;
  sender.thread.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Anal: event about\n"), std::string::npos) << out;
  EXPECT_TRUE(server.requests().empty());
}

struct CidCase {
  const char* name;
  // A std::string, because one row contains a zero byte that a C string would end at.
  std::string stored;
  bool kept;
};

class ClientIdFile : public Analytics, public testing::WithParamInterface<CidCase> {};

TEST_P(ClientIdFile, IsUsedOnlyWhenItIsThirtySixUrlSafeCharacters) {
  const CidCase& c = GetParam();
  // The file must exist before the Sender is built, as the constructor reads it.
  writeFile(save.path() / "ga.cid", c.stored);
  Sender sender(save.path().string(), "");
  if (c.kept) {
    EXPECT_EQ(sender.client->clientId, c.stored);
  } else {
    EXPECT_NE(sender.client->clientId, c.stored);
    EXPECT_TRUE(analytics::usableClientId(sender.client->clientId));
    EXPECT_EQ(readFile(save.path() / "ga.cid"), sender.client->clientId) << "the file is replaced";
  }
}

// The last three rows are 36 characters long, so only their content can refuse them. The zero byte
// row passes its length explicitly; without it the string would stop at 35.
INSTANTIATE_TEST_SUITE_P(Table, ClientIdFile,
                         testing::Values(CidCase{"Written", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", true},
                                         CidCase{"OtherSafeCharacters", "abc.def_ghi~jkl-mno.pqr_stu~vwx-yz01", true},
                                         CidCase{"Empty", "", false}, CidCase{"TooShort", "0A1B2C3D-4E5F", false},
                                         CidCase{"TooLong", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F90", false},
                                         CidCase{"Ampersand", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8&t", false},
                                         CidCase{"Newline", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F\n", false},
                                         CidCase{"ZeroByte", std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F\0", 36),
                                                 false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Analytics, AnEventHitOfTheLongestTextsFitsTheHitBuffer) {
  analytics::EventRing ring;
  const std::string longText(1000, 'x');
  // The largest 32-bit value comes out as "-1" below, because the hit prints it as signed.
  ring.event(longText.c_str(), longText.c_str(), longText.c_str(), 4294967295u);
  analytics::EventRing::Event event;
  ASSERT_TRUE(ring.take(event));
  char buffer[analytics::kHitBytes];
  analytics::Params hit(buffer, sizeof buffer);
  EXPECT_TRUE(analytics::buildEventHit(hit, std::string(36, 'a'), event));
  EXPECT_EQ(param(buffer, "ev"), "-1");
}

TEST_F(Analytics, TheWebLinkStartsTheBrowserWithTheAddressAndBack) {
  // Earlier launches are cleared so that the count of one covers this link alone.
  zelb::clearLaunchedApplications();
  EXPECT_TRUE(open_browser("http://rules.example/en/"));
  const std::vector<zelb::Launch> launches = zelb::launchedApplications();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].applicationId, 70006);
  EXPECT_EQ(launches[0].commandLine, "--args query=http://rules.example/en/ exitmode=back");
  EXPECT_EQ(launches[0].mode, 1);
  // A null address still launches, with an empty query.
  EXPECT_EQ(ZELB_OPEN_BROWSER(nullptr), 0);
  EXPECT_EQ(zelb::launchedApplications().back().commandLine, "--args query= exitmode=back");
}

TEST_F(Analytics, AFailingLauncherIsOnlyFalse) {
  setenv("KWTV_FORCE", "QEV_APP_ExecuteAppEx=-6*1", 1);
  ZELB_SYSTEM_Finalize();
  static const ZELB_CALLBACKS_T callbacks{};
  ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
  unsetenv("KWTV_FORCE");
  EXPECT_FALSE(open_browser("http://rules.example/ru/"));
  EXPECT_TRUE(open_browser("http://rules.example/ru/"));
}

}  // namespace
}  // namespace pool
