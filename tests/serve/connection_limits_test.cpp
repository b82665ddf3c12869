// The preview's connections held to their limits, tried by raw clients on 127.0.0.1 in loops bounded in
// count and time: clients that trickle, flood or idle cannot hold the workers, and of a flood of frame
// requests only the newest to arrive renders.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serve/request_head.h"
#include "tests/serve/preview_fixture.h"

namespace stratova::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client socket on 127.0.0.1 that writes what it is told and reads whatever comes back.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // False once the server has closed the connection (or it is full for a whole second).
  bool send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    return true;
  }
  // What arrives until the server closes the connection, or `limit` passes; `closed` says which.
  std::string readUntilClosed(std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string got;
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        return got;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    if (closed) *closed = false;
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class ConnectionLimitsTest : public PreviewServerTest {
 protected:
  void SetUp() override {}  // each test starts its server with the limits it tries
  void TearDown() override {
    if (server) stop();
  }
  std::string head(const std::string& target, const std::string& more = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
           "\r\nX-Stratova-Token: " + server->token() + "\r\n" + more + "\r\n";
  }
};

TEST(RequestHead, EndsAtTheBlankLineWithinItsLimits) {
  const HeadLimits limits{64, 3};
  struct Case {
    std::string head;   // what arrived of the head
    std::string after;  // what arrived after it
    HeadState state;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "body", HeadState::Complete},
      {"GET / HTTP/1.1\r\nHost: a\r\n", "", HeadState::Incomplete},
      {"GET / HTTP/1.1\r\nHost: a\n\nX: y\r\n\r\n", "", HeadState::Complete},  // LF alone ends no head
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", "", HeadState::Complete},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n", "", HeadState::TooManyFields},
      {"GET /" + std::string(60, 'x'), "", HeadState::TooLarge},
      {"GET / HTTP/1.1\r\nA: " + std::string(50, 'x') + "\r\n\r\n", "", HeadState::TooLarge},
  };
  for (const Case& c : cases) {
    const HeadScan scan = scanRequestHead(c.head + c.after, limits);
    EXPECT_EQ(scan.state, c.state) << c.head;
    EXPECT_EQ(scan.length, c.state == HeadState::Complete ? c.head.size() : 0) << c.head;
  }
  const RequestHead parsed("GET /api/frame?x=1&token=ab%63+d&token=2 HTTP/1.1\r\nhOST:  here:1 \r\n\r\n");
  EXPECT_EQ(parsed.method(), "GET");
  EXPECT_EQ(parsed.path(), "/api/frame");
  EXPECT_EQ(parsed.queryValue("token"), "abc d");
  EXPECT_EQ(parsed.queryValue("none"), std::nullopt);
  EXPECT_EQ(parsed.field("Host"), "here:1");
  EXPECT_EQ(parsed.field("Origin"), std::nullopt);
}

// Each kind of client that would hold a worker is answered or closed by the server within its limits.
TEST_F(ConnectionLimitsTest, ClientsThatWouldHoldAWorkerAreClosed) {
  ConnectionLimits limits;
  limits.headTime = 1000ms;
  limits.idleTime = 1000ms;
  limits.head = {4096, 16};
  start(kLogo, 256 << 10, 0, limits);
  struct Case {
    const char* what;
    std::function<bool(RawClient&)> send;  // false when the server stopped taking the bytes
    const char* answer;                    // the status line that comes back, or "" for none
  };
  const Case cases[] = {
      {"a connection that sends nothing", [](RawClient&) { return true; }, ""},
      {"a head trickled a byte at a time",
       [](RawClient& c) {
         const std::string text = "GET /api/scene HTTP/1.1\r\nX-Filler: " + std::string(200, 'x');
         for (const char byte : text) {
           if (!c.send(std::string(1, byte))) return false;
           std::this_thread::sleep_for(20ms);
         }
         return true;
       },
       "HTTP/1.1 408 "},
      {"a header field of 64 MiB",
       [](RawClient& c) {
         if (!c.send("GET / HTTP/1.1\r\nX-Big: ")) return false;
         const std::string chunk(1 << 20, 'x');
         for (int i = 0; i < 64; ++i)
           if (!c.send(chunk)) return false;
         return true;
       },
       "HTTP/1.1 431 "},
      {"a head of many small fields",
       [](RawClient& c) {
         std::string text = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 100; ++i) text += "X-" + std::to_string(i) + ": 1\r\n";
         return c.send(text + "\r\n");
       },
       "HTTP/1.1 431 "},
  };
  for (const Case& c : cases) {
    RawClient raw(server->port());
    ASSERT_TRUE(raw.connected()) << c.what;
    const bool tookAll = c.send(raw);
    bool closed = false;
    const std::string answer = raw.readUntilClosed(20s, &closed);
    EXPECT_TRUE(closed) << c.what << ": the server keeps the connection";
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.what << ": " << answer.substr(0, 200);
    if (std::string(c.what).find("64 MiB") != std::string::npos) {
      EXPECT_FALSE(tookAll) << "the server read a head of 64 MiB";
    }
  }
  EXPECT_EQ(get("/api/scene")->status, 200);
}

// While a dozen clients trickle heads that never end, the page's own requests are answered at once, not
// once the slow clients have given up or been closed.
TEST_F(ConnectionLimitsTest, TricklingClientsDoNotDelayThePage) {
  ConnectionLimits limits;
  limits.headTime = 10s;  // the slow clients are still connected when the page is answered
  start(kLogo, 256 << 10, 0, limits);
  constexpr int kTricklers = 12;
  std::atomic<bool> answered{false};
  std::atomic<int> started{0}, endedBeforeAnswer{0};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < kTricklers; ++i)
    tricklers.emplace_back([&] {
      RawClient c(server->port());
      bool sent = c.send("GET /api/scene HTTP/1.1\r\nX-Slow: ");
      ++started;
      // A byte every 100 ms for at most 30 s, until the page has its answer or the server closes.
      for (int n = 0; sent && n < 300 && !answered; ++n) {
        std::this_thread::sleep_for(100ms);
        sent = c.send("x");
      }
      if (!answered) ++endedBeforeAnswer;
    });
  while (started < kTricklers) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);  // every trickler is under way
  const httplib::Result scene = get("/api/scene");
  const httplib::Result frame = get("/api/frame?frame=0&scale=8");
  answered = true;
  for (std::thread& t : tricklers) t.join();
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->status, 200);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->status, 200);
  EXPECT_EQ(endedBeforeAnswer, 0) << "the page was answered only once slow clients had gone";
}

// Of a burst of frame requests, the newest to arrive is rendered and the older ones are answered with 409
// without rendering, whichever a worker reaches first.
TEST_F(ConnectionLimitsTest, OfABurstOfFrameRequestsTheNewestRenders) {
  start(kLogo, 256 << 10);
  constexpr int kRequests = 40;
  std::vector<std::unique_ptr<RawClient>> clients;
  const std::string request = head("/api/frame?frame=0&scale=8", "Connection: close\r\n");
  for (int i = 0; i < kRequests; ++i) {
    clients.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(clients.back()->send(request.substr(0, request.size() - 2)));
  }
  std::this_thread::sleep_for(200ms);
  for (auto& c : clients) ASSERT_TRUE(c->send("\r\n"));  // every head completes at once
  int rendered = 0, superseded = 0;
  for (auto& c : clients) {
    const std::string answer = c->readUntilClosed(60s);
    rendered += answer.rfind("HTTP/1.1 200 ", 0) == 0;
    superseded += answer.rfind("HTTP/1.1 409 ", 0) == 0;
  }
  EXPECT_EQ(rendered + superseded, kRequests);
  EXPECT_GE(rendered, 1);
  EXPECT_LE(rendered, 3) << "frames rendered for requests that were no longer the newest";
}

}  // namespace
}  // namespace stratova::cli
