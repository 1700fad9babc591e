#include "core/render/BrowserProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace corvenna {
namespace {

// A fresh profile under $TMPDIR (or /tmp): nothing of an earlier look is seen by the next.
std::string MakeProfileFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  pattern += "/corvenna-browser-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a browser profile folder in " +
                             pattern.substr(0, pattern.rfind('/')));
  return pattern;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends are closed with it but the one taken.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the browser's pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseFd(read);
    CloseFd(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

}  // namespace

BrowserProcess::BrowserProcess(const std::string& program,
                               const std::vector<std::string>& arguments) {
  Pipe commands;
  Pipe answers;
  profile_ = MakeProfileFolder();
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back("--user-data-dir=" + profile_);
  words.push_back("--disk-cache-dir=" + profile_ + "/cache");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The browser keeps certificates, settings and its singleton socket under its home and the
  // temporary folder as well: those are in the profile too, so nothing of the look outlives it.
  constexpr std::string_view kMoved[] = {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "TMPDIR="};
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (std::none_of(std::begin(kMoved), std::end(kMoved),
                     [text](std::string_view name) { return text.starts_with(name); }))
      variables.emplace_back(text);
  }
  for (const std::string_view name : kMoved) variables.push_back(std::string(name) + profile_);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only calls safe between fork and exec: the parent has other threads.
    ::setpgid(0, 0);
    // Dies with the thread that started it, should the program be killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Above 4 first, so that placing them on 3 and 4 cannot overwrite one with the other.
    const int in = ::fcntl(commands.read, F_DUPFD, 10);
    const int out = ::fcntl(answers.write, F_DUPFD, 10);
    if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0) ::_exit(127);
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (devNull >= 0) ::close(devNull);
  commandFd_ = std::exchange(commands.write, -1);
  answerFd_ = std::exchange(answers.read, -1);
  if (pid_ < 0) {
    CloseFd(commandFd_);
    CloseFd(answerFd_);
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
    throw std::runtime_error("cannot start the browser");
  }
  // Set here too: a kill right after fork must reach the group even if the child is not yet in it.
  ::setpgid(pid_, pid_);
}

BrowserProcess::~BrowserProcess() {
  CloseFd(commandFd_);
  CloseFd(answerFd_);
  KillGroup();
  // The helpers may still be writing into the profile for a moment after the kill.
  std::error_code error;
  for (int tries = 0; tries < 20; ++tries) {
    error.clear();
    std::filesystem::remove_all(profile_, error);
    if (!error && !std::filesystem::exists(profile_, error)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void BrowserProcess::KillGroup() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  if (!reaped_) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // Helpers that left the group still hold the profile: they are the browser's own children and
  // die once it is gone, so wait a moment for the group to empty.
  for (int tries = 0; tries < 40 && ::kill(-pid_, 0) == 0; ++tries) {
    ::kill(-pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::string BrowserProcess::EndReason() {
  int status = 0;
  if (!reaped_) {
    // A browser that closed its pipe usually ends a moment later.
    for (int tries = 0; tries < 20; ++tries) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!reaped_) return "it closed its pipe";
  } else {
    return "it ended";
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 127) return "it could not be started";
    return "it exited with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return "it was killed by signal " + std::to_string(WTERMSIG(status));
  return "it ended";
}

}  // namespace corvenna
