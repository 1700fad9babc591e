/*
 * Runs an HTTP/1.1 server, plain or over TLS, on a local socket and answers requests with scripted
 * bytes, pauses, drips, hangs or resets. The constructor binds the socket and starts an accept
 * thread, which starts one thread per connection; Serve reads a request, records it, gets an
 * Action from Dispatch and writes it with Send. Routes, recorded requests, live descriptors and
 * per-host counts are shared between these threads and the test, guarded by mutex_, while changed_
 * wakes the waiters. Certificates for the TLS modes are made in memory on first use, with the CA
 * written to a temporary file for clients. Teardown relies on its order: raise stop_, shut the
 * sockets down, join the threads, then release what they used.
 */
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace corvenna::test {

namespace {

// Bounds how long a poll sleeps before its loop looks at stop_ again, so an idle thread notices
// the end of the server within about 20 ms.
constexpr auto kSlice = std::chrono::milliseconds{20};
// No single request header block in a test is larger; a bigger one is a broken client.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
// Bounds a write to a client that stopped reading, so no test can hang on it.
constexpr int kSendTimeoutSeconds = 5;

// Folds ASCII letters only and ignores the locale, which is enough for header names.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Strips blanks and control bytes, tabs and CR included. The cast to unsigned char keeps bytes
// from 128 up, which would be negative as a signed char and count as blanks.
std::string Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

// A status outside this list still gets a non-empty phrase, "Status", so a test can send any
// number.
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// ---- certificates -------------------------------------------------------------------------

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Pkey NewKey() {
  Pkey key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");
  return key;
}

// The context tells OpenSSL which certificates to take key identifiers from; for the self-signed
// CA, issuer and cert are the same object. X509_add_ext stores a copy, so the extension made here
// is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA and ignores subjectAltName; otherwise the result is a
// server certificate that needs a subjectAltName. The public key must be set before the
// extensions, since the "hash" subject key identifier is computed from it.
Cert MakeCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* signer,
              const char* subjectAltName) {
  Cert cert(X509_new());
  Check(cert != nullptr, "x509");
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starts an hour in the past, so the certificate is already valid at its first handshake, and
  // ends seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Corvenna tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* issuerCert = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
  if (issuer == nullptr) {
    AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    // Copies the issuer's subject key identifier and fails if it has none, so the CA must be
    // complete before a server certificate is made from it.
    AddExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    AddExtension(cert.get(), issuerCert, NID_subject_alt_name, subjectAltName);
  }
  // The signature covers the fields and extensions set above, so it comes last. X509_sign returns
  // the signature's size, hence the test for more than 0.
  Check(X509_sign(cert.get(), signer, EVP_sha256()) > 0, "sign");
  return cert;
}

struct Certificates {
  Pkey caKey, trustedKey, otherKey;
  Cert ca, trusted, other;
  std::filesystem::path dir;
  std::string caFile;

  Certificates() {
    caKey = NewKey();
    ca = MakeCert(caKey.get(), "Corvenna Test CA", 1, nullptr, caKey.get(), nullptr);
    trustedKey = NewKey();
    trusted = MakeCert(trustedKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(),
                       "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
    otherKey = NewKey();
    other =
        MakeCert(otherKey.get(), "other.invalid", 3, ca.get(), caKey.get(), "DNS:other.invalid");

    // mkdtemp writes the chosen name over the X's, so it needs a writable string rather than a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "corvenna-ca-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "temporary directory");
    dir = pattern;
    caFile = (dir / "ca.pem").string();
    FILE* f = std::fopen(caFile.c_str(), "w");
    Check(f != nullptr, "CA file");
    // The result is kept until the file is closed, because Check may throw.
    const bool written = PEM_write_X509(f, ca.get()) == 1;
    std::fclose(f);
    Check(written, "CA file write");
  }
  ~Certificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Built on the first call, and only once even when threads race for it. It lasts until the process
// exits, when its destructor removes the folder with the CA file.
Certificates& Certs() {
  static Certificates certs;
  return certs;
}

}  // namespace

const std::string& TestCertificates::CaFile() {
  return Certs().caFile;
}

// ---- requests and actions -----------------------------------------------------------------

std::optional<std::string> Request::Header(std::string_view name) const {
  // The first match wins when a header is repeated; the full list stays in headers.
  for (const auto& [key, value] : headers) {
    if (EqualNoCase(key, name)) return value;
  }
  return std::nullopt;
}

// Names come in the order and letter case the client sent, repeats included, so a test can compare
// them exactly.
std::vector<std::string> Request::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

// "/p?a=1" gives "/p". Without a "?", find returns npos and substr gives the whole target.
std::string Request::Path() const {
  return target.substr(0, target.find('?'));
}

Action Action::Raw(std::string bytes, Then then) {
  Action action;
  action.bytes = std::move(bytes);
  action.then = then;
  return action;
}

// The head goes out once, then the piece over and over. Send leaves that loop only with false, so
// this action's `then` is not acted on.
Action Action::Endless(std::string head, std::string piece, std::chrono::milliseconds pause) {
  Action action = Raw(std::move(head));
  action.repeat = std::move(piece);
  action.repeatPause = pause;
  return action;
}

// Extra headers are whole lines without their line ends. Content-Length is always added from the
// body, so an answer with a wrong or absent length has to be built with Raw. "Connection: close"
// is announced for each ending but KeepOpen, the only one after which Serve reads another request.
Action Action::Http(int status, std::string_view body, const std::vector<std::string>& extraHeaders,
                    Then then) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  for (const auto& line : extraHeaders) text += line + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (then != Then::KeepOpen) text += "Connection: close\r\n";
  text += "\r\n";
  text += body;
  return Raw(std::move(text), then);
}

Action Action::Redirect(std::string_view location, int status,
                        const std::vector<std::string>& extraHeaders) {
  std::vector<std::string> headers = extraHeaders;
  headers.push_back("Location: " + std::string(location));
  return Http(status, {}, headers);
}

// ---- connections --------------------------------------------------------------------------

struct TestServer::Connection {
  // Serve closes the descriptor itself, under the server's lock; the destructor frees only the TLS
  // state.
  int fd = -1;
  SSL* ssl = nullptr;
  int number = 0;
  std::string pending;  // bytes read past the last request

  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
  }
};

// No destructor runs when a constructor throws, so each failure below releases by hand what was
// acquired before it.
TestServer::TestServer(Tls tls, int port, const std::string& address)
    : tls_(tls), address_(address) {
  if (tls_ != Tls::None) {
    Certificates& certs = Certs();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    Check(ctx != nullptr, "SSL_CTX");
    const bool trusted = tls_ == Tls::Trusted;
    if (SSL_CTX_use_certificate(ctx, trusted ? certs.trusted.get() : certs.other.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, trusted ? certs.trustedKey.get() : certs.otherKey.get()) != 1) {
      SSL_CTX_free(ctx);
      throw std::runtime_error("test certificate: server context");
    }
    sslCtx_ = ctx;
  }

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("test server: socket");
  // Lets a fixed port be bound again while connections of an earlier server on it linger in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) {
    ::close(listenFd_);
    if (sslCtx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
    throw std::runtime_error("test server: bad address " + address_);
  }
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof addr;
  // With port 0 the system picks a free port; getsockname writes it back into addr, from which
  // port_ is read.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    if (sslCtx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
    throw std::runtime_error("test server: bind");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop uses the listening socket and passes connections on to Serve,
  // which needs the TLS context.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  // Set before the lock is taken: a thread in Sleep has then either seen it or is already waiting
  // when the notification below comes, so none sleeps on.
  stop_ = true;
  {
    std::lock_guard lock(mutex_);
    // Wakes every connection thread blocked in a read or a write.
    for (int fd : liveFds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // Joined before the connection threads are collected, so that no new one can be added
  // afterwards.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    // The threads are moved out and joined without the lock, since Serve must take the same lock
    // to finish; joining under it would deadlock.
    std::lock_guard lock(mutex_);
    threads.swap(connThreads_);
  }
  for (auto& t : threads) t.join();
  ::close(listenFd_);
  // The context outlives the connection threads, which create their TLS sessions from it.
  if (sslCtx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

// Each request to the target gets a copy of the same action. The explicit Handler selects the
// overload below.
void TestServer::Answer(const std::string& target, Action action) {
  Answer(target, Handler([action](const Request&) { return action; }));
}

// The key is the whole request target, query included: a route for "/p" does not answer "/p?a=1".
// A second call for the same target replaces the first, and takes effect for later requests even
// while the server is running.
void TestServer::Answer(const std::string& target, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(handler);
}

void TestServer::Handle(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

// The path is appended as it stands, so an empty one gives scheme, address and port with no
// trailing slash.
std::string TestServer::Url(std::string_view path) const {
  return std::string(tls_ == Tls::None ? "http" : "https") + "://" + address_ + ":" +
         std::to_string(port_) + std::string(path);
}

std::string TestServer::LocalhostUrl(std::string_view path) const {
  return std::string(tls_ == Tls::None ? "http" : "https") +
         "://localhost:" + std::to_string(port_) + std::string(path);
}

std::vector<Request> TestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Counts from the start of the server, not from this call, so it returns true at once when enough
// requests have already come. False means the time ran out.
bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// A kept-alive connection counts as open even between requests, so the client must close its
// connections for this to succeed. It also holds before the first connection is accepted; wait for
// a request first when one is expected.
bool TestServer::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return inFlight_.load() == 0 && connectionsOpen_.load() == 0; });
}

// Hosts are stored in lower case and without a port, as Serve normalises them, so "my.site" finds
// what "My.Site:8080" does not.
int TestServer::PeakRequestsOfHost(const std::string& host) const {
  std::lock_guard lock(mutex_);
  const auto it = hostPeak_.find(host);
  return it == hostPeak_.end() ? 0 : it->second;
}

int TestServer::PeakRequestsOfAnyHost() const {
  std::lock_guard lock(mutex_);
  int peak = 0;
  for (const auto& [host, count] : hostPeak_) peak = std::max(peak, count);
  return peak;
}

// Binds to port 0 to let the system choose, then closes the socket without listening. Nothing
// reserves the port afterwards; it stays unused only until some process takes it.
int TestServer::UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Run on each turn of the accept loop, so that a long test does not pile up ended threads.
void TestServer::JoinFinishedThreads() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    for (const std::thread::id id : finishedThreads_) {
      auto it = std::find_if(connThreads_.begin(), connThreads_.end(),
                             [id](const std::thread& t) { return t.get_id() == id; });
      if (it == connThreads_.end()) continue;
      // Moved out before the last thread takes its slot, since assigning to a joinable std::thread
      // terminates the program. The order of the list does not matter.
      done.push_back(std::move(*it));
      *it = std::move(connThreads_.back());
      connThreads_.pop_back();
    }
    finishedThreads_.clear();
  }
  // Each has left its last lock and is about to return.
  for (auto& t : done) t.join();
}

void TestServer::AcceptLoop() {
  while (!stop_) {
    JoinFinishedThreads();
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without this, Nagle's algorithm could hold back and merge the small pieces of a dripped
    // answer.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval sendTimeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    conn->number = ++connectionsAccepted_;
    ++connectionsOpen_;
    // Held to the end of the turn. The destructor then either finds this descriptor in liveFds_ or
    // has already set stop_, which is checked next. It also keeps Serve from reporting its thread
    // finished before that thread is in the list.
    std::lock_guard lock(mutex_);
    if (stop_) {
      ::shutdown(fd, SHUT_RDWR);
    }
    liveFds_.insert(fd);
    connThreads_.emplace_back(
        [this, c = conn.release()] { Serve(std::unique_ptr<Connection>(c)); });
  }
}

namespace {

// Waits until the socket has bytes (or EOF) to read; false when the server stops first.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(kSlice.count()));
    // A closed or broken connection also makes poll return here; the read that follows tells which
    // it is.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

// Reads some bytes; 0 on EOF, -1 on error or stop.
long ReadSome(int fd, SSL* ssl, char* buf, std::size_t size, const std::atomic<bool>& stop) {
  // TLS may already have decrypted bytes in its own buffer. The socket would not show them as
  // readable, so polling first could wait for data that is already here.
  if (ssl == nullptr || SSL_pending(ssl) == 0) {
    if (!WaitReadable(fd, stop)) return -1;
  }
  if (ssl != nullptr) {
    const int n = SSL_read(ssl, buf, static_cast<int>(size));
    if (n > 0) return n;
    // Only a proper TLS close counts as EOF; a connection dropped without one gives -1.
    return SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  const ssize_t n = ::recv(fd, buf, size, 0);
  return n >= 0 ? static_cast<long>(n) : -1;
}

bool WriteAll(int fd, SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    long n = 0;
    if (ssl != nullptr) {
      n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    } else {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
      // end the test program. After a partial write the loop goes on with the rest.
      n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    }
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Parses the header block (through the empty line) of one request.
Request Parse(std::string raw) {
  Request request;
  request.raw = std::move(raw);
  std::size_t pos = 0;
  bool first = true;
  while (pos < request.raw.size()) {
    std::size_t end = request.raw.find('\n', pos);
    if (end == std::string::npos) end = request.raw.size();
    std::string line = request.raw.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    if (line.empty()) break;
    if (first) {
      first = false;
      // The target lies between the first and the last space, so "GET /a b HTTP/1.1" gives "/a b".
      // With a single space or none, target and version stay empty.
      const std::size_t a = line.find(' ');
      const std::size_t b = line.rfind(' ');
      request.method = line.substr(0, a);
      if (a != std::string::npos && b > a) {
        request.target = line.substr(a + 1, b - a - 1);
        request.version = line.substr(b + 1);
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // A line without a colon is kept as a name with an empty value, so a test can still see it.
      request.headers.emplace_back(line, "");
    } else {
      request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
  }
  return request;
}

}  // namespace

// Owns one connection from handshake to close. Requests on it are answered strictly in turn, and
// each way out of the loop leads to the cleanup at the end.
void TestServer::Serve(std::unique_ptr<Connection> conn) {
  SSL* ssl = nullptr;
  bool ok = true;
  if (sslCtx_ != nullptr) {
    ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
    conn->ssl = ssl;
    ok = ssl != nullptr && SSL_set_fd(ssl, conn->fd) == 1;
    // The handshake blocks; the destructor's shutdown of the socket ends it.
    timeval readTimeout{kSendTimeoutSeconds, 0};
    ::setsockopt(conn->fd, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);
    // The client is already connected at this point, so the delay shows up as a server that
    // accepts but is slow to begin TLS.
    if (handshakeDelay_.count() > 0) std::this_thread::sleep_for(handshakeDelay_);
    ok = ok && SSL_accept(ssl) == 1;
    // A zero time-out means none: from here on ReadSome waits in slices that watch stop_.
    timeval noTimeout{0, 0};
    ::setsockopt(conn->fd, SOL_SOCKET, SO_RCVTIMEO, &noTimeout, sizeof noTimeout);
  }

  bool reset = false;
  while (ok && !stop_) {
    // Read one request's header block.
    std::size_t headerEnd = std::string::npos;
    std::size_t sepLen = 0;
    auto findEnd = [&] {
      const std::size_t crlf = conn->pending.find("\r\n\r\n");
      const std::size_t lf = conn->pending.find("\n\n");
      // The earlier separator wins, so a block ended by bare line feeds is not run together with a
      // later CRLF request in the same buffer.
      if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
        headerEnd = crlf;
        sepLen = 4;
      } else if (lf != std::string::npos) {
        headerEnd = lf;
        sepLen = 2;
      }
    };
    // Searched before reading, because the last read may already have brought the whole next
    // request.
    findEnd();
    char buf[16384];
    while (headerEnd == std::string::npos && conn->pending.size() < kMaxHeaderBytes) {
      const long n = ReadSome(conn->fd, ssl, buf, sizeof buf, stop_);
      if (n <= 0) break;
      conn->pending.append(buf, static_cast<std::size_t>(n));
      findEnd();
    }
    // The client closed, the server is stopping, or the block passed kMaxHeaderBytes: the
    // connection ends without an answer.
    if (headerEnd == std::string::npos) break;

    Request request = Parse(conn->pending.substr(0, headerEnd + sepLen));
    conn->pending.erase(0, headerEnd + sepLen);
    request.connection = conn->number;
    request.received = std::chrono::steady_clock::now();
    std::string host = request.Header("Host").value_or("");
    // "my.site:8080" becomes "my.site" and "[::1]:80" becomes "[::1]"; a bare "[::1]" ends in a
    // bracket, so its last colon is not taken for a port separator.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.back() != ']')
      host.erase(colon);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host.empty()) host.push_back('?');  // assigning "?" trips GCC 12's false -Wrestrict at -O3
    if (auto length = request.Header("Content-Length")) {
      const std::size_t want = std::strtoul(length->c_str(), nullptr, 10);
      // If the client stops early, the request is still recorded and answered with the shorter
      // body. Bytes past the length remain for the next request.
      while (conn->pending.size() < want) {
        const long n = ReadSome(conn->fd, ssl, buf, sizeof buf, stop_);
        if (n <= 0) break;
        conn->pending.append(buf, static_cast<std::size_t>(n));
      }
      request.body = conn->pending.substr(0, want);
      conn->pending.erase(0, std::min(want, conn->pending.size()));
    }

    const int now = ++inFlight_;
    int peak = peakInFlight_.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its count or
    // another has stored one at least as high.
    while (now > peak && !peakInFlight_.compare_exchange_weak(peak, now)) {
    }
    // Comes after the in-flight count is raised, so a test woken by WaitForRequests does not find
    // the server idle while this answer is pending.
    Record(request);
    {
      std::lock_guard lock(mutex_);
      const int open = ++hostAnswering_[host];
      hostPeak_[host] = std::max(hostPeak_[host], open);
    }

    const Action action = Dispatch(request);
    const bool waited = Sleep(action.delay);
    {
      // Counted off before the first byte goes out: the client cannot send its next request to
      // the host until it has read this answer, so a well-behaved client never shows an overlap.
      std::lock_guard lock(mutex_);
      --hostAnswering_[host];
    }
    const bool sent = waited && Send(*conn, action);
    if (sent && action.then == Action::Then::Hang) WaitUntilClosedByPeer(*conn);
    {
      // The count is atomic, yet changed under the lock so that WaitIdle cannot miss the change
      // between testing its condition and going to sleep.
      std::lock_guard lock(mutex_);
      --inFlight_;
    }
    changed_.notify_all();
    if (!sent || action.then != Action::Then::KeepOpen) {
      reset = sent && action.then == Action::Then::Reset;
      break;
    }
  }

  if (reset) {
    // Lingering for zero seconds makes close send a reset instead of an orderly end, and the TLS
    // close message is skipped as well.
    linger hard{1, 0};
    ::setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  } else if (ssl != nullptr && ok) {
    SSL_shutdown(ssl);
  }
  {
    std::lock_guard lock(mutex_);
    // Removed and closed under one lock: otherwise the destructor could shut down a descriptor
    // number the system had already given to something else.
    liveFds_.erase(conn->fd);
    ::close(conn->fd);
    --connectionsOpen_;
    finishedThreads_.push_back(std::this_thread::get_id());
  }
  changed_.notify_all();
}

Action TestServer::Dispatch(const Request& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(request.target);
    if (it != routes_.end()) {
      // The handler is copied under the lock but called outside it, so it may itself call Answer
      // or Requests, and a slow one does not block other connections.
      handler = it->second;
    } else {
      handler = fallback_;
    }
  }
  if (!handler) return Action::Http(404, "no route");
  return handler(request);
}

// Waits on changed_ rather than sleeping, so the destructor can cut it short. Other notifications
// only test stop_ again and the wait goes on. True means the full time passed.
bool TestServer::Sleep(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, d, [&] { return stop_.load(); });
}

bool TestServer::Send(Connection& conn, const Action& action) {
  if (action.dripBytes == 0) {
    if (!WriteAll(conn.fd, conn.ssl, action.bytes)) return false;
  } else {
    std::string_view rest = action.bytes;
    while (!rest.empty()) {
      // The pause comes before each piece, the first included: 10 bytes dripped by 4 go out as 4,
      // 4 and 2 after three pauses.
      if (!Sleep(action.dripPause)) return false;
      const std::size_t n = std::min(action.dripBytes, rest.size());
      if (!WriteAll(conn.fd, conn.ssl, rest.substr(0, n))) return false;
      rest.remove_prefix(n);
    }
  }
  if (action.repeat.empty()) return true;
  // Ends only when a write fails: the client closed, or stopped reading for the send time-out.
  for (;;) {
    if (action.repeatPause.count() > 0 && !Sleep(action.repeatPause)) return false;
    if (stop_ || !WriteAll(conn.fd, conn.ssl, action.repeat)) return false;
  }
}

// Reads and discards whatever the client still sends; true only when the client closed in an
// orderly way, false on an error or when the server stops.
bool TestServer::WaitUntilClosedByPeer(Connection& conn) {
  char buf[4096];
  for (;;) {
    const long n = ReadSome(conn.fd, conn.ssl, buf, sizeof buf, stop_);
    if (n <= 0) return n == 0;
  }
}

void TestServer::Record(const Request& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
}

}  // namespace corvenna::test
