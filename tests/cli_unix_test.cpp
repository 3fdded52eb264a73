// The command as Unix users expect it: --version, errors that point to the
// command's own help and list what was not expected in the order given,
// help lines that read plainly, and without -o a file named after the shape
// at a terminal, standard output in a pipe or a redirection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Where the command's standard output goes.
enum class Stdout { kFile, kPipe, kTerminal };

struct CommandRun {
  int exit_code = -1;
  std::string out, err;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

class CliUnixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zembra_cli_unix_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "work");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the command in the folder work/, stderr to a file, stdout as asked.
  CommandRun Zembra(std::vector<std::string> arguments, Stdout kind = Stdout::kFile) {
    arguments.insert(arguments.begin(), ZEMBRA_CLI_PATH);
    const std::string out_file = (folder_ / "stdout").string();
    const std::string err_file = (folder_ / "stderr").string();
    int pipe_ends[2] = {-1, -1};
    int terminal = -1;
    if (kind == Stdout::kPipe && pipe(pipe_ends) != 0) ADD_FAILURE() << "no pipe";
    if (kind == Stdout::kTerminal) {
      terminal = posix_openpt(O_RDWR | O_NOCTTY);
      if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
      }
    }
    const std::string terminal_name = terminal >= 0 ? ptsname(terminal) : "";
    const pid_t child = fork();
    if (child == 0) {
      int out = -1;
      if (kind == Stdout::kFile) out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (kind == Stdout::kPipe) out = pipe_ends[1];
      if (kind == Stdout::kTerminal) out = open(terminal_name.c_str(), O_WRONLY | O_NOCTTY);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || chdir((folder_ / "work").c_str()) != 0) _exit(126);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    CommandRun run;
    if (kind == Stdout::kPipe) {
      close(pipe_ends[1]);
      run.out = ReadAll(pipe_ends[0]);  // ends when the command closes its end
      close(pipe_ends[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (kind == Stdout::kTerminal) {
      run.out = ReadAll(terminal);  // what the command wrote, then EIO: no writer is left
      close(terminal);
    }
    if (kind == Stdout::kFile) run.out = Read(out_file);
    run.err = Read(err_file);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::vector<std::string> WorkFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "work")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path Work(const std::string& name) const { return folder_ / "work" / name; }

  fs::path folder_;
};

TEST_F(CliUnixTest, VersionIsTheProjectsVersion) {
  const CommandRun run = Zembra({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "zembra " ZEMBRA_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CliUnixTest, ErrorsPointToTheCommandsOwnHelp) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"mesh", "robot", "--resolution", "abc"},
       "zembra: error: --resolution: 'abc' is not a whole number (run 'zembra mesh --help')\n"},
      {{"render"}, "zembra: error: shape is required (run 'zembra render --help')\n"},
      {{"slice", "robot", "--axis"},
       "zembra: error: --axis: 1 required AXIS missing (run 'zembra slice --help')\n"},
      {{"--bogus"}, "zembra: error: A subcommand is required (run 'zembra --help')\n"},
      // Arguments not expected, in the order given.
      {{"mesh", "robot", "64", "-r", "3"},
       "zembra: error: The following arguments were not expected: 64 -r 3 (run 'zembra mesh "
       "--help')\n"},
      {{"eval", "robot", "0", "0", "0", "1"},
       "zembra: error: The following argument was not expected: 1 (run 'zembra eval --help')\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Zembra(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(WorkFolder().empty());
}

// Each option line names the option and what its value is, nothing else:
// no validator names, REQUIRED, defaults or "Excludes:" beside it.
TEST_F(CliUnixTest, HelpLinesReadPlainly) {
  for (const char* command : {"eval", "mesh", "render", "slice", "animate"}) {
    const CommandRun run = Zembra({command, "--help"});
    EXPECT_EQ(run.exit_code, 0);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      for (const char* clutter : {"Excludes:", "REQUIRED", "TEXT", ":PATH", ":POSITIVE", "="}) {
        if (line.rfind("  -", 0) != 0) continue;  // option lines only
        const std::string flag_part = line.substr(0, line.find("  ", 2));
        EXPECT_EQ(flag_part.find(clutter), std::string::npos) << command << ": " << line;
      }
    }
  }
  const CommandRun mesh = Zembra({"mesh", "--help"});
  EXPECT_NE(mesh.out.find("  --tolerance NUMBER "), std::string::npos) << mesh.out;
  EXPECT_NE(mesh.out.find("(not with --uniform)"), std::string::npos) << mesh.out;
  const CommandRun render = Zembra({"render", "--help"});
  EXPECT_NE(render.out.find("  --size WxH "), std::string::npos) << render.out;
  EXPECT_NE(render.out.find("(default 800x800)"), std::string::npos) << render.out;
  EXPECT_NE(render.out.find("  --box figure|fit|solid|XMIN YMIN ZMIN XMAX YMAX ZMAX"),
            std::string::npos);
}

// At a terminal, without -o: a file named after the shape and its
// parameters (in their shortest text), with the format's extension.
TEST_F(CliUnixTest, WithoutOutputAtATerminalTheFileIsNamedAfterTheShape) {
  const struct {
    std::vector<std::string> arguments;
    std::string file;
    std::string title;
  } cases[] = {
      {{"mesh", "robot"}, "robot.stl", "FRobot: "},
      {{"mesh", "cr", "-p", "0.3"}, "cr-0.3.stl", "FMeta2CR (t = 0.3): "},
      {{"mesh", "meta4", "-p", "0.3", "0x1.8p-3", "--format", "obj"},
       "meta4-0.3-0.1875.obj",
       "FMeta4 (s = 0.3, u = 0.1875): "},
      {{"render", "nihon", "--size", "8x8"}, "nihon.png", "render nihon: "},
      {{"slice", "robot", "--at", "-0.25", "--size", "8x8"},
       "robot-slice-z-0.25.png",
       "slice robot at z = -0.25: "},
      {{"animate", "cr", "--frames", "2", "--size", "8x8"}, "cr.gif", "animate cr: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    if (arguments[0] == "mesh") arguments.insert(arguments.end(), {"--resolution", "8"});
    const CommandRun run = Zembra(arguments, Stdout::kTerminal);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(WorkFolder(), std::vector<std::string>{c.file});
    EXPECT_EQ(run.out.rfind(c.title, 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" -> " + c.file), std::string::npos) << run.out;
    fs::remove(Work(c.file));
  }
}

TEST_F(CliUnixTest, ADefaultNameReplacesTheFileThereWhole) {
  std::ofstream(Work("robot.stl")) << "an older file";
  const CommandRun run = Zembra({"mesh", "robot", "--resolution", "8"}, Stdout::kTerminal);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const CommandRun named = Zembra({"mesh", "robot", "--resolution", "8", "-o", "named.stl"});
  EXPECT_EQ(Read(Work("robot.stl")), Read(Work("named.stl")));
}

// In a pipe or a redirection, without -o: the bytes on standard output, the
// summary on stderr, no file; the format by --format, STL and GIF without.
TEST_F(CliUnixTest, WithoutOutputInAPipeTheBytesGoToStandardOutput) {
  ASSERT_EQ(Zembra({"mesh", "cr", "-p", "0.5", "--resolution", "8", "-o", "cr.stl"}).exit_code, 0);
  ASSERT_EQ(Zembra({"mesh", "cr", "-p", "0.5", "--resolution", "8", "-o", "cr.ply"}).exit_code, 0);
  ASSERT_EQ(Zembra({"animate", "cr", "--frames", "2", "--size", "8x8", "-o", "cr.gif"}).exit_code,
            0);
  const std::string stl = Read(Work("cr.stl")), ply = Read(Work("cr.ply")),
                    gif = Read(Work("cr.gif"));
  fs::remove(Work("cr.stl"));
  fs::remove(Work("cr.ply"));
  fs::remove(Work("cr.gif"));
  const struct {
    std::vector<std::string> arguments;
    const std::string& bytes;
  } cases[] = {
      {{"mesh", "cr", "-p", "0.5", "--resolution", "8"}, stl},
      {{"mesh", "cr", "-p", "0.5", "--resolution", "8", "--format", "ply"}, ply},
      {{"animate", "cr", "--frames", "2", "--size", "8x8"}, gif},
  };
  for (const auto& c : cases) {
    for (const Stdout kind : {Stdout::kPipe, Stdout::kFile}) {
      const CommandRun run = Zembra(c.arguments, kind);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_TRUE(run.out == c.bytes) << c.arguments[0] << ": " << run.out.size() << " bytes";
      // The line may go on with a warning about the box ("; warning: ...").
      EXPECT_NE(run.err.find(" -> standard output"), std::string::npos) << run.err;
      EXPECT_TRUE(WorkFolder().empty());
    }
  }
}

}  // namespace
