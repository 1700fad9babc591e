// Pages for the big batch benchmarks, served by one thread with epoll: every answer waits a set
// latency, as a real site's would, so that a run's time shows how many pages it keeps in flight.
// It listens on every local address, so that 127.0.x.y are so many hosts on one socket, and refuses
// any peer that is not on the loopback. Connections are kept open for further requests, as a real
// site's are. It prints its port, serves until its standard input closes, then prints what it saw
// as one JSON line: requests, connections, the most requests one host had under way at once, and
// how many pages were asked for more than once. Each host's /robots.txt keeps crawlers out of
// /private/ alone, so that a run that reads it checks every page.
//
// usage: bench_page_server DELAY_MS PAGE_BYTES TARGET_URL
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd = -1;
  std::string in;
  std::string host;                  // the page host its request counts for, if any
  bool counted = false;              // a request has been read and is not answered yet
  const std::string* out = nullptr;  // the answer, once it is due
  std::string own;                   // an answer made for this request alone
  std::size_t sent = 0;
  long serial = 0;  // tells this connection from a later one given the same descriptor
};

std::string Page(std::size_t bytes, const std::string& target) {
  std::string page =
      "<!DOCTYPE html><html><head><title>A page</title></head><body>\n<p>Some words about "
      "widgets, with <a href=\"" +
      target + "\" rel=\"ugc\">our favourite widgets</a> in them.</p>\n";
  const std::string filler =
      "<p>More words about other things, and <a href=\"/elsewhere\">a link</a>.</p>\n";
  while (page.size() + filler.size() + 16 < bytes) page += filler;
  page += "</body></html>\n";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n" + page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DELAY_MS PAGE_BYTES TARGET_URL\n", argv[0]);
    return 2;
  }
  const auto delay = std::chrono::milliseconds(std::atol(argv[1]));
  const std::string page = Page(static_cast<std::size_t>(std::atoll(argv[2])), argv[3]);
  const std::string rank =
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nRank_1:1:5";
  const std::string robotsTxt =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 35\r\n\r\n"
      "User-agent: *\nDisallow: /private/\n\n";

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4096) != 0) {
    std::perror("bench_page_server");
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
  event.data.fd = 0;
  ::epoll_ctl(poller, EPOLL_CTL_ADD, 0, &event);

  std::unordered_map<int, std::unique_ptr<Connection>> connections;
  using Due = std::tuple<Clock::time_point, int, long>;  // when, descriptor, serial
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  std::map<std::string, int> open;
  int peakPerHost = 0;
  long requests = 0;
  long accepted = 0;
  std::unordered_map<std::string, int> asked;

  // A request under way counts towards its host until its answer is sent.
  const auto answered = [&](Connection& c) {
    if (!c.host.empty()) --open[c.host];
    c.host.clear();
    c.counted = false;
    c.out = nullptr;
    c.own.clear();
    c.sent = 0;
  };
  const auto close = [&](int fd) {
    auto it = connections.find(fd);
    if (it == connections.end()) return;
    if (it->second->counted) answered(*it->second);
    ::close(fd);
    connections.erase(it);
  };
  enum class Sent { All, Later, Failed };
  const auto write = [&](Connection& c) {
    while (c.sent < c.out->size()) {
      const ssize_t n = ::send(c.fd, c.out->data() + c.sent, c.out->size() - c.sent, MSG_NOSIGNAL);
      if (n <= 0) return n < 0 && errno == EAGAIN ? Sent::Later : Sent::Failed;
      c.sent += static_cast<std::size_t>(n);
    }
    return Sent::All;
  };
  // Takes the next whole request waiting on the connection, if any, and sets its answer's time.
  const auto take = [&](Connection& c) {
    const std::size_t end = c.in.find("\r\n\r\n");
    if (c.counted || end == std::string::npos) return;
    const std::string head = c.in.substr(0, end + 2);
    c.in.erase(0, end + 4);
    c.counted = true;
    const std::size_t hostAt = head.find("\r\nHost: ");
    const std::string host =
        hostAt == std::string::npos
            ? "?"
            : head.substr(hostAt + 8, head.find_first_of(":\r", hostAt + 8) - hostAt - 8);
    ++requests;
    const std::size_t space = head.find(' ');
    const std::string target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    // The PageRank service is one host by design; the politeness counted is towards the pages'.
    const bool rankQuery = target.rfind("/tbr?", 0) == 0;
    if (!rankQuery) {
      c.host = host;
      peakPerHost = std::max(peakPerHost, ++open[c.host]);
      ++asked[c.host + target];
    }
    c.own = rankQuery ? rank : target == "/robots.txt" ? robotsTxt : std::string();
    due.push({Clock::now() + delay, c.fd, c.serial});
  };
  // Sends what is due; once an answer is out, the connection waits for its next request.
  const auto send = [&](Connection& c) {
    const Sent sent = write(c);
    if (sent == Sent::Failed) return close(c.fd);
    if (sent == Sent::All) {
      answered(c);
      take(c);
    }
  };

  for (bool running = true; running;) {
    int wait = 1000;
    if (!due.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::get<0>(due.top()) - Clock::now());
      wait = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
    }
    epoll_event events[256];
    const int n = ::epoll_wait(poller, events, 256, wait);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == 0) {
        char byte;
        if (::read(0, &byte, 1) <= 0) running = false;
        continue;
      }
      if (fd == listener) {
        for (;;) {
          sockaddr_in peer{};
          socklen_t peerLength = sizeof peer;
          const int client = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (client < 0) break;
          // Loopback peers only: the socket listens on every address.
          if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
            ::close(client);
            continue;
          }
          auto c = std::make_unique<Connection>();
          c->fd = client;
          c->serial = ++accepted;
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
          ev.data.fd = client;
          ::epoll_ctl(poller, EPOLL_CTL_ADD, client, &ev);
          connections[client] = std::move(c);
        }
        continue;
      }
      auto it = connections.find(fd);
      if (it == connections.end()) continue;
      Connection& c = *it->second;
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        c.in.append(buffer, static_cast<std::size_t>(got));
      // A peer that has gone away gets no answer to a request it did not finish.
      if (got == 0 && !c.counted && c.in.find("\r\n\r\n") == std::string::npos) {
        close(fd);
        continue;
      }
      if (c.out != nullptr) {
        send(c);
        continue;
      }
      take(c);
    }
    for (const auto now = Clock::now(); !due.empty() && std::get<0>(due.top()) <= now;) {
      const auto [when, fd, serial] = due.top();
      due.pop();
      auto it = connections.find(fd);
      if (it == connections.end() || it->second->serial != serial) continue;
      Connection& c = *it->second;
      c.out = c.own.empty() ? &page : &c.own;
      send(c);
    }
  }
  long repeated = 0;
  for (const auto& [path, count] : asked) repeated += count > 1;
  std::printf(
      "{\"requests\": %ld, \"connections\": %ld, \"peak_per_host\": %d, \"pages\": %zu, "
      "\"repeated\": %ld}\n",
      requests, accepted, peakPerHost, asked.size(), repeated);
  return 0;
}
