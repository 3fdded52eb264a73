// `zembra vdb` as a user meets it: a level set written with its summary
// line; bad input of every kind (a voxel, resolution, band or tolerance
// that is no size, both a voxel and a resolution, standard output, a band
// too large for the memory, a values-only library) is exit status 2, one
// line on stderr and no file; the help shows examples; a build without
// OpenVDB says so. The writer module is the one beside the command's own
// file (not beside the name it was run by), and a command without it, or
// with a module that is not its writer of its interface version, says so
// in one line with exit status 2, no crash and no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command_runner.h"
#include "toolkit/io/vdb_writer_interface.h"

namespace {

namespace fs = std::filesystem;

using zembra::testing::CommandRun;
using zembra::testing::CommandRunner;
using zembra::testing::Lines;

class CliVdb : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zembra_cli_vdb_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "out");
  }
  void TearDown() override { fs::remove_all(folder_); }

  CommandRun Zembra(const std::vector<std::string>& arguments) const {
    return CommandRunner{ZEMBRA_CLI_PATH, folder_}.Run(arguments);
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
  ASSERT_EQ(run.ExitCode(), 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find("FRobot: narrow band of 2 voxels either side"), 0u) << run.out;
  EXPECT_NE(run.out.find(" -> " + path + "\n"), std::string::npos) << run.out;
  EXPECT_GT(fs::file_size(path), 1000u);
#else
  EXPECT_EQ(run.ExitCode(), 2);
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
    EXPECT_EQ(run.ExitCode(), 2) << shown << ": " << run.err;
    EXPECT_EQ(run.err.find("zembra: error: "), 0u) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << ": " << run.err;
    EXPECT_EQ(Lines(run.err), 1) << shown << ": " << run.err;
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
    EXPECT_EQ(run.ExitCode(), 2) << c.path;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.path << ": " << run.err;
  }
}

TEST_F(CliVdb, HelpShowsTheOptionsAndExamples) {
  const CommandRun run = Zembra({"vdb", "--help"});
  EXPECT_EQ(run.ExitCode(), 0);
  for (const char* part : {"--voxel", "--resolution", "--band", "--tolerance", "--threads",
                           "zembra vdb robot -o robot.vdb --voxel 0.01 --band 3"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

#if defined(ZEMBRA_HAS_OPENVDB)

TEST_F(CliVdb, TheWriterModuleIsFoundBesideTheCommandsOwnFile) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "OpenVDB's TBB is not instrumented for ThreadSanitizer";
#endif
  // A link elsewhere runs the command by another name, with no module beside it.
  fs::create_directories(folder_ / "elsewhere");
  const fs::path link = folder_ / "elsewhere" / "zembra";
  fs::create_symlink(ZEMBRA_CLI_PATH, link);
  const std::string path = Output("robot.vdb");
  const CommandRun run = CommandRunner{link.string(), folder_}.Run(
      {"vdb", "robot", "-o", path, "--resolution", "8", "--band", "1"});
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
  EXPECT_GT(fs::file_size(path), 0u);
}

TEST_F(CliVdb, AMissingOrForeignWriterModuleIsOneLineAndNoFile) {
  // A copy of the command in a folder of its own, where each case puts its module.
  const fs::path bin = folder_ / "bin", command = bin / "zembra",
                 module = bin / ZEMBRA_VDB_WRITER_FILE_NAME;
  fs::create_directories(bin);
  fs::copy_file(ZEMBRA_CLI_PATH, command);
  fs::create_directories(folder_ / "text");
  std::ofstream(folder_ / "text" / "module") << "not a shared object\n";
  const struct {
    std::string module;  // copied in as the writer; empty: none
    std::string message;
  } cases[] = {
      {"", std::string("VDB output needs ") + ZEMBRA_VDB_WRITER_FILE_NAME + " beside " +
               command.string() + " (or in " + folder_.string() + "/lib), which is missing; " +
               "reinstall zembra"},
      {ZEMBRA_VDB_WRITER_WRONG_VERSION_PATH,
       module.string() + " has interface version " +
           std::to_string(ZEMBRA_VDB_WRITER_INTERFACE_VERSION + 1) + ", this zembra needs " +
           std::to_string(ZEMBRA_VDB_WRITER_INTERFACE_VERSION) + "; reinstall zembra"},
      {ZEMBRA_UNRELATED_LIBRARY_PATH,
       module.string() + " is not zembra's VDB writer; reinstall zembra"},
      {(folder_ / "text" / "module").string(), "cannot load the VDB writer ("},
  };
  for (const auto& c : cases) {
    fs::remove(module);
    if (!c.module.empty()) fs::copy_file(c.module, module);
    const std::string path = Output("robot.vdb");
    const CommandRun run = CommandRunner{command.string(), folder_}.Run(
        {"vdb", "robot", "-o", path, "--resolution", "8"});
    EXPECT_EQ(run.ExitCode(), 2) << c.module << ": " << run.err;
    EXPECT_EQ(run.err.find("zembra: error: cannot write '" + path + "': "), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.out, "") << c.module;
    EXPECT_TRUE(fs::is_empty(folder_ / "out")) << c.module;
  }
}

#endif

}  // namespace
