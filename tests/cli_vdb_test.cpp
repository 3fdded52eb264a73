// `zembra vdb` as a user meets it: a level set written with its summary
// line; bad input of every kind (a voxel, resolution, band or tolerance
// that is no size, both a voxel and a resolution, standard output, a band
// too large for the memory, a values-only library) is exit status 2, one
// line on stderr and no file; the help shows examples; a build without
// OpenVDB says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int exit_code = -1;
  std::string out, err;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliVdb : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zembra_cli_vdb_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "out");
  }
  void TearDown() override { fs::remove_all(folder_); }

  CommandRun Zembra(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), ZEMBRA_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
    const pid_t child = fork();
    if (child == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out_fd < 0 || err_fd < 0) _exit(126);
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CommandRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Read(out);
    run.err = Read(err);
    return run;
  }
  std::string Output(const std::string& name) const { return (folder_ / "out" / name).string(); }

  fs::path folder_;
};

TEST_F(CliVdb, WritesTheLevelSetAndSaysWhatItMade) {
#if defined(__SANITIZE_THREAD__)
  // OpenVDB writes on TBB's threads, which Debian builds without
  // ThreadSanitizer's instrumentation: every TBB steal looks like a race.
  GTEST_SKIP() << "OpenVDB's TBB is not instrumented for ThreadSanitizer";
#endif
  const std::string path = Output("robot.vdb");
  const CommandRun run =
      Zembra({"vdb", "robot", "-o", path, "--resolution", "20", "--band", "2", "--threads", "2"});
#if defined(ZEMBRA_HAS_OPENVDB)
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find("FRobot: narrow band of 2 voxels either side"), 0u) << run.out;
  EXPECT_NE(run.out.find(" -> " + path + "\n"), std::string::npos) << run.out;
  EXPECT_GT(fs::file_size(path), 1000u);
#else
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("this build has no OpenVDB (install libopenvdb-dev and rebuild)"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(path));
#endif
}

TEST_F(CliVdb, BadInputIsOneLineAndNoFile) {
  const std::string out = Output("bad.vdb");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // a part of the line
  };
  const Case cases[] = {
      {{"--voxel", "0"}, "voxel size must be a positive finite number, got 0"},
      {{"--voxel", "-0.01"}, "voxel size must be a positive finite number"},
      {{"--voxel", "nan"}, "voxel size must be a positive finite number"},
      {{"--voxel", "1e-12"}, "is too small for the box"},
      {{"--voxel", "abc"}, "--voxel"},
      {{"--voxel", "0.1", "--resolution", "10"}, "--voxel excludes --resolution"},
      {{"--resolution", "-3"}, "resolution must be from 1"},
      {{"--resolution", "9600"}, "would need about"},
      {{"--band", "0"}, "band half-width must be from 1 to 64 voxels, got 0"},
      {{"--band", "1.5"}, "--band"},
      {{"--tolerance", "-1"}, "tolerance must be a positive finite distance"},
      {{"--threads", "0"}, "--threads"},
      {{"-p", "0.5"}, "parameter"},
      {{"--box", "1", "0", "0", "0", "1", "1"}, "box"},
      {{"--library", ZEMBRA_LIBRARY_PATH}, "a loaded library gives values only"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"vdb", "robot", "-o", out, "--resolution", "8"};
    // A case that names its own resolution or voxel replaces the default one.
    for (const std::string& a : c.arguments) {
      if (a == "--resolution" || a == "--voxel") arguments.resize(4);
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandRun run = Zembra(arguments);
    std::string shown;
    for (const std::string& a : c.arguments) shown += " " + a;
    EXPECT_EQ(run.exit_code, 2) << shown << ": " << run.err;
    EXPECT_EQ(run.err.find("zembra: error: "), 0u) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_TRUE(fs::is_empty(folder_ / "out")) << shown;
  }
}

TEST_F(CliVdb, OutputsThatCannotHoldAVdbFileAreRefused) {
  const struct {
    std::string path, message;
  } cases[] = {
      {"-", "cannot go to standard output"},
      {"/dev/null", "must be a regular file"},
      {Output("missing/robot.vdb"), "robot.vdb"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Zembra({"vdb", "robot", "-o", c.path, "--resolution", "8"});
    EXPECT_EQ(run.exit_code, 2) << c.path;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.path << ": " << run.err;
  }
}

TEST_F(CliVdb, HelpShowsTheOptionsAndExamples) {
  const CommandRun run = Zembra({"vdb", "--help"});
  EXPECT_EQ(run.exit_code, 0);
  for (const char* part : {"--voxel", "--resolution", "--band", "--tolerance", "--threads",
                           "zembra vdb robot -o robot.vdb --voxel 0.01 --band 3"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

}  // namespace
