/*
 * Runs one thread that accepts connections and starts another for each client, which reads a
 * request, answers it and closes the socket. The pages, ranks and delay don't change after
 * construction, so those threads read them without locking; mutex_ guards only stop_. Destruction
 * sets that flag, wakes the delayed answers and joins the threads before closing the listener.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvenna::test {

// A small HTTP server on 127.0.0.1 for window tests: serves fixed pages by path, answers every
// "/tbr" PageRank query with the rank given for the queried page (by the query text), and can
// hold every page answer back to make a run slow. Stops at once when destroyed.
class LocalHttpServer final {
 public:
  LocalHttpServer(std::map<std::string, std::string> pages, std::map<std::string, int> ranks,
                  std::chrono::milliseconds pageDelay = {})
      : pages_(std::move(pages)), ranks_(std::move(ranks)), delay_(pageDelay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back for Base().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 64);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~LocalHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // The acceptor is joined first because it alone adds to connections_; after that the vector
    // can be walked without a lock.
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void AcceptLoop() {
    while (!Stopping()) {
      pollfd ready{listener_, POLLIN, 0};
      // The 50 ms limit lets the loop notice a stop even if no client ever connects.
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client >= 0) connections_.emplace_back([this, client] { Serve(client); });
    }
  }

  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  void Serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && !Stopping()) {
      pollfd ready{client, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // For "GET /a HTTP/1.1" the first space is at 3, so start is 4; the next space is at 6, giving
    // the two characters "/a".
    const std::size_t start = request.find(' ') + 1;
    const std::string target = request.substr(start, request.find(' ', start) - start);
    std::string status = "200 OK";
    std::string body;
    if (target.rfind("/tbr", 0) == 0) {
      body = "Rank_1:1:0";
      // Matching is by substring and the last match in key order wins: a query holding "b.a.com"
      // matches both "a.com" and "b.a.com" and gets the latter's rank.
      for (const auto& [page, rank] : ranks_)
        if (target.find(page) != std::string::npos) body = "Rank_1:1:" + std::to_string(rank);
    } else {
      std::unique_lock lock(mutex_);
      // Waiting releases the mutex, so delayed answers run side by side, and a stop ends the delay
      // early.
      wake_.wait_for(lock, delay_, [this] { return stop_; });
      lock.unlock();
      const auto page = pages_.find(target);
      if (page != pages_.end())
        body = page->second;
      else
        status = "404 Not Found";
    }
    const std::string answer =
        "HTTP/1.1 " + status +
        "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(client);
  }

  std::map<std::string, std::string> pages_;
  std::map<std::string, int> ranks_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace corvenna::test
