#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvenna {

// A browser started for one look at one page: in a process group of its own, with its DevTools
// pipe on its descriptors 3 (commands in) and 4 (answers out), its output thrown away, and a fresh
// profile folder. The destructor kills the whole group (the browser's helpers too) and removes the
// profile, whatever state the browser was left in.
class BrowserProcess final {
 public:
  // Throws std::runtime_error when the profile folder or the process cannot be made. `program` is
  // a path (see FindBrowser); it gets `arguments`, then the profile and cache folders.
  BrowserProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  int CommandFd() const { return commandFd_; }
  int AnswerFd() const { return answerFd_; }

  // How the browser ended, once its answers stopped: "it exited with status 1", "it was killed by
  // signal 11"; "it closed its pipe" while it still runs.
  std::string EndReason();

 private:
  void KillGroup();

  std::string profile_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int commandFd_ = -1;
  int answerFd_ = -1;
};

}  // namespace corvenna
