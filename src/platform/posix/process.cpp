#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace kestro::platform {

std::string currentExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string startDetached(const std::string& program, const std::vector<std::string>& args) {
  // Double fork through a short-lived child so the program is re-parented and never a zombie.
  int pipeFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return std::strerror(errno);
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFd[0]);
    close(pipeFd[1]);
    return std::strerror(errno);
  }
  if (child == 0) {
    close(pipeFd[0]);
    setsid();
    // Only the standard streams go to the new program: an inherited engine socket would keep this
    // process's helpers and ports alive.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t grandchild;
    const int rc = posix_spawn(&grandchild, program.c_str(), nullptr, nullptr, argv.data(), environ);
    (void)!write(pipeFd[1], &rc, sizeof rc);
    _exit(0);
  }
  close(pipeFd[1]);
  int rc = 0;
  const ssize_t n = read(pipeFd[0], &rc, sizeof rc);
  close(pipeFd[0]);
  waitpid(child, nullptr, 0);
  if (n != static_cast<ssize_t>(sizeof rc)) return "could not start " + program;
  return rc == 0 ? std::string() : std::string(std::strerror(rc));
}

}  // namespace kestro::platform
