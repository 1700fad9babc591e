#pragma once

// An in-process HTTP(S) server on 127.0.0.1 for tests: scripted raw answers, a record of every raw
// request, and counters of concurrent requests. Every wait inside it is bounded and the destructor
// returns promptly even while clients are still connected.
//
//   corvenna::test::TestServer server;
//   server.Answer("/page", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
//   server.Handle([](const corvenna::test::Request& r) { return Action::Ok("body of " + r.target);
//   }); FetchPage(server.Url("/page")); server.Requests()[0].raw  // "GET /page HTTP/1.1\r\nHost:
//   127.0.0.1:...\r\n...\r\n\r\n"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvenna::test {

// One request as received: the raw bytes of the request line and headers (through the empty line),
// and their parsed parts. A body announced by Content-Length is read into `body`.
struct Request {
  std::string raw;
  std::string method;
  std::string target;  // as sent: origin form "/a?b", or absolute form "http://h/a" through a proxy
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  int connection = 0;  // 1-based number of the connection it came on, in accept order
  std::chrono::steady_clock::time_point received;  // when its header block was complete

  // The first header of that name (case-insensitive), value trimmed.
  std::optional<std::string> Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const { return Header(name).has_value(); }
  // The header names in order, as sent.
  std::vector<std::string> HeaderNames() const;
  // The target without the query.
  std::string Path() const;
};

// What the server does with one request.
struct Action {
  enum class Then {
    Close,     // send, then close the connection (FIN)
    KeepOpen,  // send, then read the next request on the same connection
    Reset,     // send, then reset the connection (SO_LINGER 0)
    Hang,      // send (usually nothing), then hold the connection open until the client leaves
  };

  std::string bytes;                       // sent exactly as given
  std::chrono::milliseconds delay{0};      // wait before sending anything
  std::size_t dripBytes = 0;               // when not 0, send in pieces of this size ...
  std::chrono::milliseconds dripPause{0};  // ... with this pause before each piece
  Then then = Then::Close;
  // When not empty, sent again and again after `bytes`, with repeatPause before each copy, until
  // the client goes away or the server stops: a body without end.
  std::string repeat;
  std::chrono::milliseconds repeatPause{0};

  // Raw bytes, then close.
  static Action Raw(std::string bytes, Then then = Then::Close);
  // "HTTP/1.1 <status> <reason>" with Content-Length, Connection: close and the extra header
  // lines (each without CR LF), then the body; then close. With Then::KeepOpen, no Connection:
  // close, and the connection waits for the next request.
  static Action Http(int status, std::string_view body = {},
                     const std::vector<std::string>& extraHeaders = {}, Then then = Then::Close);
  static Action Ok(std::string_view body) { return Http(200, body); }
  // A 200 answer without Connection: close, after which the connection waits for the next
  // request, as most sites do: for tests of many pages, where a connection and a thread per
  // request would cost more than the run under test.
  static Action OkKeptOpen(std::string_view body) { return Http(200, body, {}, Then::KeepOpen); }
  // A redirect answer with the given status and Location.
  static Action Redirect(std::string_view location, int status = 302,
                         const std::vector<std::string>& extraHeaders = {});
  // `head`, then `piece` over and over until the client leaves.
  static Action Endless(std::string head, std::string piece,
                        std::chrono::milliseconds pause = std::chrono::milliseconds{0});
  // Accept the request and never answer.
  static Action Silence() { return Raw({}, Then::Hang); }
  // Reset the connection without answering.
  static Action ResetNow() { return Raw({}, Then::Reset); }

  Action&& Delayed(std::chrono::milliseconds d) && {
    delay = d;
    return std::move(*this);
  }
  Action&& Drip(std::size_t pieceBytes, std::chrono::milliseconds pause) && {
    dripBytes = pieceBytes;
    dripPause = pause;
    return std::move(*this);
  }
  Action&& AndThen(Then t) && {
    then = t;
    return std::move(*this);
  }
};

// Runs on the connection's own thread, so handlers of one server may run at the same time.
using Handler = std::function<Action(const Request&)>;

// Certificates made for the tests (once per process): a CA and server certificates signed by it.
// The CA is written to a temporary file for curl's CA option.
struct TestCertificates {
  // Path of the PEM file holding the test CA.
  static const std::string& CaFile();
};

class TestServer final {
 public:
  enum class Tls {
    None,       // plain HTTP
    Trusted,    // certificate for 127.0.0.1, 127.0.0.2 and localhost, signed by the test CA
    OtherHost,  // certificate signed by the test CA but naming only "other.invalid"
  };

  // Listens on `address` (a loopback IPv4 address) and `port`, or a free port when it is 0; throws
  // std::runtime_error when it cannot. libcurl treats 127.0.0.1 and localhost as secure for
  // cookies, so a test of "secure cookies only over https" serves on 127.0.0.2.
  explicit TestServer(Tls tls = Tls::None, int port = 0, const std::string& address = "127.0.0.1");
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // With TLS: how long each new connection waits before its handshake, as a distant server's
  // round trips would make it.
  void SetHandshakeDelay(std::chrono::milliseconds delay) { handshakeDelay_ = delay; }

  // Answers requests whose target (path and query, or absolute form) equals `target` exactly.
  void Answer(const std::string& target, Action action);
  void Answer(const std::string& target, std::string raw) {
    Answer(target, Action::Raw(std::move(raw)));
  }
  void Answer(const std::string& target, Handler handler);
  // Answers every request no route takes; the default answers 404.
  void Handle(Handler handler);

  int Port() const { return port_; }
  // "http://<address>:<port>" or "https://..." followed by `path`.
  std::string Url(std::string_view path = "/") const;
  // The same with the host name "localhost".
  std::string LocalhostUrl(std::string_view path = "/") const;

  // Every request received so far, in order of arrival.
  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;
  // Waits until at least `count` requests have arrived; false when `timeout` ran out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Connections accepted so far, and those still open.
  int ConnectionCount() const { return connectionsAccepted_.load(); }
  int OpenConnections() const { return connectionsOpen_.load(); }
  // Requests received and not yet fully answered, and the highest that figure has been.
  int InFlight() const { return inFlight_.load(); }
  int PeakInFlight() const { return peakInFlight_.load(); }
  // The most requests to one Host (as the request names it, port dropped, lower case) that were
  // being answered at once; a request counts from its arrival until its answer starts to go out.
  int PeakRequestsOfHost(const std::string& host) const;
  int PeakRequestsOfAnyHost() const;
  // Waits until no request is in flight and no connection is open; false on time-out.
  bool WaitIdle(std::chrono::milliseconds timeout) const;

  // A port on 127.0.0.1 that nothing listens on (bound, then released).
  static int UnusedPort();

 private:
  struct Connection;

  void AcceptLoop();
  void JoinFinishedThreads();
  void Serve(std::unique_ptr<Connection> conn);
  Action Dispatch(const Request& request);
  bool Send(Connection& conn, const Action& action);
  bool WaitUntilClosedByPeer(Connection& conn);
  bool Sleep(std::chrono::milliseconds d);
  void Record(const Request& request);

  Tls tls_;
  std::chrono::milliseconds handshakeDelay_{0};
  std::string address_;
  void* sslCtx_ = nullptr;  // SSL_CTX*, kept opaque so tests need no OpenSSL headers
  int listenFd_ = -1;
  int port_ = 0;

  std::atomic<bool> stop_{false};
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Handler> routes_;
  Handler fallback_;
  std::vector<Request> requests_;
  std::set<int> liveFds_;
  std::vector<std::thread> connThreads_;
  // Connection threads that have finished serving and wait to be joined by the accept loop, so
  // that a long-lived server does not keep one dead thread's stack per connection.
  std::vector<std::thread::id> finishedThreads_;

  std::atomic<int> connectionsAccepted_{0};
  std::atomic<int> connectionsOpen_{0};
  std::atomic<int> inFlight_{0};
  std::atomic<int> peakInFlight_{0};
  std::map<std::string, int> hostAnswering_;  // guarded by mutex_
  std::map<std::string, int> hostPeak_;  // guarded by mutex_
};

}  // namespace corvenna::test
