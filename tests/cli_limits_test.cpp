// The command under the process's address-space limit (ulimit -v): it starts
// only the threads the limit affords and a thread that cannot be started
// means fewer threads, never an abort; work too large for what the limit
// leaves is refused before it starts, with exit status 2 and the limit named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int status = -1;  // waitpid status
  std::string err;
};

// Runs the command with `arguments` under an address-space limit of
// `address_space` bytes; its output is thrown away, its stderr kept.
CommandRun ZembraUnder(rlim_t address_space, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ZEMBRA_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const fs::path err = fs::temp_directory_path() / ("zembra_limits_" + std::to_string(getpid()));
  const pid_t child = fork();
  if (child == 0) {
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err_fd < 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
    dup2(err_fd, STDERR_FILENO);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = address_space;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
  }
  CommandRun run;
  waitpid(child, &run.status, 0);
  std::ifstream in(err);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(err);
  return run;
}

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& argument : arguments) shown += " " + argument;
  return shown;
}

// A folder of this process's own for the commands' files.
std::string OutputFolder() {
  const fs::path folder =
      fs::temp_directory_path() / ("zembra_limits_out_" + std::to_string(getpid()));
  fs::create_directories(folder);
  return folder.string();
}

constexpr rlim_t kMiB = rlim_t(1) << 20;

// Work that fits in 256 MiB of address space: it used to start a thread per
// CPU, each reserving 72 MiB (its stack and its allocator arena) and ended
// with SIGABRT when one could not start, or with std::bad_alloc when the
// threads had taken the room the work needed.
TEST(CliLimits, WorkThatFitsIsDoneOnTheThreadsTheLimitAffords) {
#if defined(ZEMBRA_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
  const std::string out = OutputFolder();
  const std::vector<std::string> cases[] = {
      {"list"},
      {"mesh", "robot", "--resolution", "64", "-o", out + "/robot.stl"},
      {"slice", "robot", "-o", out + "/slice.png"},
      {"animate", "cr", "--frames", "3", "--size", "64x64", "-o", out + "/cr.gif"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const CommandRun run = ZembraUnder(256 * kMiB, arguments);
    ASSERT_FALSE(WIFSIGNALED(run.status))
        << Shown(arguments) << ": signal " << WTERMSIG(run.status) << "\n"
        << run.err;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << Shown(arguments) << "\n"
                                                                       << run.err;
  }
  fs::remove_all(out);
}

// A mesh whose estimate (7.7 GB) is more than the limit leaves is refused at
// once, where it used to run into std::bad_alloc after seconds of work.
TEST(CliLimits, WorkBeyondTheLimitIsRefusedWithTheLimitNamed) {
#if defined(ZEMBRA_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
  const std::string out = OutputFolder() + "/oct.stl";
  const CommandRun run =
      ZembraUnder(4096 * kMiB, {"mesh", "oct", "--uniform", "--resolution", "3000", "-o", out});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 2) << run.err;
  EXPECT_NE(run.err.find("resolution 3000 would need about"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("left under the process's address-space limit of 4.3 GB"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(fs::path(out).parent_path());
}

}  // namespace
