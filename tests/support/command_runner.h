// Runs a program as a user does, in a child process of its own: its
// standard output and error go to files (the runner's folder's stdout and
// stderr unless a call names others), optionally under a limit on the size
// of the files it writes; a hang is killed after kHangLimit and reported as
// a failure, never a test that does not end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zembra::testing {

struct CommandRun {
  int status = -1;  // waitpid status
  std::string out, err;
  int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

inline std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int Lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Far longer than any command here takes, under the sanitizers on a busy
// two-core machine: only a hang reaches it (ctest's own timeout is longer).
inline constexpr auto kHangLimit = std::chrono::minutes(10);

struct CommandRunner {
  std::string program;
  std::filesystem::path folder;  // holds stdout and stderr when a call names none

  // Starts the program; its stdout goes to `stdout_path` and stderr to
  // `stderr_path` (the folder's files when empty); `file_limit` bytes, if
  // any, limit what it may write.
  pid_t Start(std::vector<std::string> arguments, const std::string& stdout_path = "",
              rlim_t file_limit = RLIM_INFINITY, const std::string& stderr_path = "") const {
    arguments.insert(arguments.begin(), program);
    const std::string out = stdout_path.empty() ? (folder / "stdout").string() : stdout_path;
    const std::string err = stderr_path.empty() ? (folder / "stderr").string() : stderr_path;
    const pid_t child = fork();
    if (child == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out_fd < 0 || err_fd < 0) _exit(126);
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      if (file_limit != RLIM_INFINITY) {
        const rlimit limit{file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return child;
  }

  // Waits for the program, killing it after kHangLimit; reads back the
  // output files that Start chose.
  CommandRun Finish(pid_t child, const std::string& stdout_path = "",
                    const std::string& stderr_path = "") const {
    CommandRun run;
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (waitpid(child, &run.status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
        ADD_FAILURE() << "the command did not end within 10 minutes";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (stdout_path.empty()) run.out = Read(folder / "stdout");  // not /dev/full's endless zeros
    if (stderr_path.empty()) run.err = Read(folder / "stderr");
    return run;
  }

  CommandRun Run(const std::vector<std::string>& arguments, const std::string& stdout_path = "",
                 rlim_t file_limit = RLIM_INFINITY, const std::string& stderr_path = "") const {
    return Finish(Start(arguments, stdout_path, file_limit, stderr_path), stdout_path, stderr_path);
  }
};

}  // namespace zembra::testing
