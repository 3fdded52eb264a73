// The command's thread policy from outside: asking for 2,000 threads costs
// no more memory than the machine's own count, and the bytes are the same.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CommandRun {
  int status = -1;
  long peak_kib = 0;  // the child's peak resident memory
};

// Runs the command with `arguments`, its output thrown away.
CommandRun Zembra(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ZEMBRA_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  CommandRun run;
  rusage usage{};
  if (wait4(child, &run.status, 0, &usage) == child) run.peak_kib = usage.ru_maxrss;
  return run;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CliThreads, TwoThousandThreadsCostNoMoreMemoryThanTheCores) {
  const std::string folder = testing::TempDir();
  const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  const CommandRun own = Zembra(
      {"mesh", "robot", "--resolution", "64", "--threads", cores, "-o", folder + "/cores.stl"});
  const CommandRun many = Zembra(
      {"mesh", "robot", "--resolution", "64", "--threads", "2000", "-o", folder + "/many.stl"});
  ASSERT_EQ(own.status, 0);
  ASSERT_EQ(many.status, 0);
  // Scratch per requested thread cost two orders of magnitude more; twice
  // the cores' figure leaves room for the allocators' noise under sanitizers.
  EXPECT_LE(many.peak_kib, 2 * own.peak_kib)
      << "2000 threads: " << many.peak_kib << " KiB, " << cores << ": " << own.peak_kib << " KiB";
  EXPECT_EQ(Read(folder + "/cores.stl"), Read(folder + "/many.stl"));
}

}  // namespace
