// The run's server as a process of its own: prints its base URL on one line, then serves until its
// standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "RunServer.h"

int main() {
  corvenna::test::TestServer server;
  server.Handle(corvenna::bench::RunHandler());
  std::printf("%s\n", server.Url("").c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
