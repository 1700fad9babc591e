/*
 * Checks TestServer over real loopback sockets, using a small blocking client that writes request
 * text and collects the raw answer bytes. Each test scripts the server first, then connects, sends
 * and reads until the stream ends, and finally compares the bytes or the server's records and
 * counters. Because the client does not parse HTTP, a read ends only when the connection closes or
 * fails, or when its time-out expires. Scripted answers therefore have to end by closing or
 * resetting the connection.
 */
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace {

// A bare client: connects, sends, and reads until the server closes (bounded by a receive
// time-out).
class RawClient final {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval timeout{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The result is kept instead of asserted, because a refused connection is the expected outcome
    // in one of the tests.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& s) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // would end the whole test process. A failed assertion returns from Send only, so the calling
    // test carries on.
    ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // Everything up to the server's close; `error` tells a reset from an orderly close.
  std::string ReadAll(bool* error = nullptr) {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      // A return of 0 is an orderly close; -1 covers a reset and also the expired 3 s receive
      // time-out. Bytes received before either are still returned.
      if (error != nullptr) *error = n < 0;
      return out;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(TestServer, RecordsRequestAndSendsScriptedAnswer) {
  TestServer server;
  server.Answer("/a?x=1", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
  RawClient client(server.Port());
  ASSERT_TRUE(client.connected());
  client.Send("GET /a?x=1 HTTP/1.1\r\nHost: h\r\nX-One:  v \r\n\r\n");
  EXPECT_EQ(client.ReadAll(), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
  ASSERT_TRUE(server.WaitForRequests(1, 2s));
  const Request r = server.Requests().at(0);
  EXPECT_EQ(r.raw, "GET /a?x=1 HTTP/1.1\r\nHost: h\r\nX-One:  v \r\n\r\n");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/a?x=1");
  EXPECT_EQ(r.Path(), "/a");
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.Header("x-one"), "v");
  EXPECT_EQ(r.HeaderNames(), (std::vector<std::string>{"Host", "X-One"}));
}

TEST(TestServer, KeepOpenServesTwoRequestsOnOneConnection) {
  TestServer server;
  server.Handle([](const Request& r) {
    return Action::Raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" + r.target.substr(1),
                       r.target == "/1" ? Action::Then::KeepOpen : Action::Then::Close);
  });
  RawClient client(server.Port());
  // Both requests go out in one send, so bytes the server reads beyond the first empty line have
  // to be kept for the second request.
  client.Send("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(
      client.ReadAll(),
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n1HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n2");
  EXPECT_EQ(server.ConnectionCount(), 1);
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(TestServer, ResetIsSeenAsAnError) {
  TestServer server;
  server.Handle([](const Request&) { return Action::ResetNow(); });
  RawClient client(server.Port());
  client.Send("GET / HTTP/1.1\r\n\r\n");
  bool error = false;
  client.ReadAll(&error);
  EXPECT_TRUE(error);
}

TEST(TestServer, CountsConcurrentRequests) {
  TestServer server;
  // The delay holds each request in flight for 300 ms, so that the three client threads overlap
  // and the peak reaches 3.
  server.Handle([](const Request&) { return Action::Ok("x").Delayed(300ms); });
  std::vector<std::thread> clients;
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&] {
      RawClient client(server.Port());
      client.Send("GET / HTTP/1.1\r\n\r\n");
      client.ReadAll();
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(server.PeakInFlight(), 3);
  // A client can see the close before the server has finished its own accounting, so the test
  // waits before reading the current count.
  EXPECT_TRUE(server.WaitIdle(2s));
  EXPECT_EQ(server.InFlight(), 0);
}

TEST(TestServer, StopsPromptlyWithClientsStillConnected) {
  const auto start = std::chrono::steady_clock::now();
  // Declared outside the inner block so that both sockets are still open when the server's
  // destructor runs at its closing brace.
  std::unique_ptr<RawClient> silent;
  std::unique_ptr<RawClient> idle;
  {
    TestServer server;
    server.Handle([](const Request&) { return Action::Silence(); });
    silent = std::make_unique<RawClient>(server.Port());
    silent->Send("GET / HTTP/1.1\r\n\r\n");
    idle = std::make_unique<RawClient>(server.Port());  // never sends a request
    ASSERT_TRUE(server.WaitForRequests(1, 2s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(TestServer, UnusedPortRefusesConnections) {
  RawClient client(TestServer::UnusedPort());
  EXPECT_FALSE(client.connected());
}

}  // namespace
