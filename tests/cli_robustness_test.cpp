// The command as a hostile user meets it: bad input of every kind gives exit
// status 2, one line on stderr and no file; a signal, a crash, a hang in a
// loaded export or a file size limit leaves no file behind; output goes
// through links, to FIFOs and to standard output; a standard output, or a
// summary on stderr, that cannot be written gives exit status 1; numbers are
// read by one rule, whole numbers in decimal.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command_runner.h"
#include "support/fifo_reader.h"

namespace {

namespace fs = std::filesystem;

using zembra::testing::CommandRun;
using zembra::testing::kHangLimit;
using zembra::testing::Lines;
using zembra::testing::Read;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zembra_cli_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "out");
    zembra_ = {ZEMBRA_CLI_PATH, folder_};
  }
  void TearDown() override { fs::remove_all(folder_); }

  pid_t Start(const std::vector<std::string>& arguments, const std::string& stdout_path = "",
              rlim_t file_limit = RLIM_INFINITY, const std::string& stderr_path = "") {
    return zembra_.Start(arguments, stdout_path, file_limit, stderr_path);
  }
  CommandRun Finish(pid_t child, const std::string& stdout_path = "",
                    const std::string& stderr_path = "") {
    return zembra_.Finish(child, stdout_path, stderr_path);
  }
  CommandRun Zembra(const std::vector<std::string>& arguments, const std::string& stdout_path = "",
                    rlim_t file_limit = RLIM_INFINITY, const std::string& stderr_path = "") {
    return zembra_.Run(arguments, stdout_path, file_limit, stderr_path);
  }

  std::string Out(const std::string& name) const { return (folder_ / "out" / name).string(); }

  // Every entry of the output folder, hidden ones included.
  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "out")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Waits until the process holds a file open in the output folder; false
  // if it ends first (it is left to Finish to reap).
  bool WaitForOpenOutput(pid_t child) const {
    const std::string prefix = (folder_ / "out").string() + "/";
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(fds, error)) {
        std::error_code link_error;
        const std::string target = fs::read_symlink(entry.path(), link_error).string();
        if (target.rfind(prefix, 0) == 0) return true;
      }
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid == child) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path folder_;
  zembra::testing::CommandRunner zembra_;
};

const std::string kHostile = ZEMBRA_HOSTILE_LIBRARY_PATH;

TEST_F(CliTest, BadInputGivesOneLineExitTwoAndNoFile) {
  const fs::path library = folder_ / "out" / "lib.stl";  // a library named like a mesh
  fs::copy_file(kHostile, library);
  const std::string stl = Out("x.stl"), png = Out("x.png"), gif = Out("x.gif");
  const std::string obj = Out("x.obj");
  const std::vector<std::string> subnormal = {"--box", "0", "0", "0", "1e-310", "1e-310", "1e-310"};
  const auto with = [](std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end() - 2, more.begin(), more.end());
    return arguments;
  };
  const struct {
    std::vector<std::string> arguments;
    std::string message_part;
  } cases[] = {
      {{"mesh", "oct", "--box", "-1e308", "-1", "-1", "1e308", "1", "1", "-o", stl},
       "is not finite"},
      {{"render", "oct", "--size", "8x8", "--box", "-1e154", "-1", "-1", "1e154", "1", "1", "-o",
        png},
       "rays' span"},
      {{"slice", "oct", "--box", "-1e308", "-1", "-1", "1e308", "1", "1", "-o", png},
       "is not finite"},
      {{"slice", "oct", "--at", "1e308", "-o", png}, "NaN everywhere on the plane"},
      {{"mesh", "oct", "--library", kHostile, "--resolution", "16", "-o", stl},
       "the field is NaN everywhere in the box"},
      {{"render", "oct", "--library", kHostile, "--size", "8x8", "-o", png},
       "the field is NaN everywhere in the box"},
      {{"slice", "oct", "--library", kHostile, "--size", "8x8", "-o", png},
       "NaN everywhere on the plane"},
      {{"render", "robot", "--size", "4294967304x8", "-o", png}, "--size"},
      {{"animate", "cr", "--fps", "0.001", "--size", "8x8", "-o", gif}, "655.35 s"},
      {{"mesh", "robot", "--library", "", "-o", stl}, "--library: needs a path"},
      {{"eval", "robot", "0", "0", "0", "--library", ""}, "--library: needs a path"},
      {{"mesh", "robot", "--threads", "0", "-o", stl}, "--threads: must be a whole number"},
      {{"bogus"}, "unknown command 'bogus'"},
      {{"mesh", "robot", "-o", Out("new\nline/x.stl")}, "new\\nline"},
      {{"mesh", "oct", "--library", library.string(), "-o", library.string()},
       "is the library it loads"},
      {{"mesh", "robot", "-o", "-"},
       "needs a mesh format (stl, ply or obj); give one with --format"},
      {{"animate", "cr", "-o", "-"},
       "needs an animation format (gif or png); give one with --format"},
      {{"mesh", "robot", "--format", "3mf", "-o", "-"}, "unknown mesh format"},
      // A box whose cells would be subnormal: one message from every command.
      {with({"mesh", "robot", "--resolution", "16", "-o", obj}, subnormal),
       "zembra: error: box is too small along x (0 to 9.9999999999999694e-311): a side must be "
       "at least 6.7e-139\n"},
      {with({"render", "robot", "--size", "8x8", "-o", png}, subnormal), "too small along x"},
      {with({"slice", "robot", "--size", "8x8", "-o", png}, subnormal), "too small along x"},
      {with({"animate", "cr", "--size", "8x8", "-o", gif}, subnormal), "too small along x"},
      {{"mesh", "robot", "--resolution", "16", "--box", "0", "0", "0", "1e-137", "1e-137", "1e-137",
        "-o", obj},
       "box is too small for 16 cells at its place: a cell of 6.25e-139 is below the "
       "coordinates' precision"},
      // Numbers by one rule: no prefixes, nothing empty, no spaces around.
      {{"mesh", "robot", "--resolution", "0x10", "-o", stl}, "--resolution: '0x10' is not a whole"},
      {{"mesh", "robot", "--resolution", "", "-o", stl}, "--resolution: '' is not a whole number"},
      {{"mesh", "robot", "--resolution", "16 ", "-o", stl}, "--resolution: '16 ' is not a whole"},
      {{"mesh", "robot", "--threads", "0x10", "-o", stl}, "--threads: must be a whole number"},
      {{"mesh", "robot", "--prune-block", "010", "-o", stl},
       "--prune-block: must be 1, 2, 4, 8 or 16"},
      {{"animate", "cr", "--frames", "0x2", "-o", gif}, "--frames: '0x2' is not a whole number"},
      {{"animate", "cr", "--fps", "", "-o", gif}, "--fps: '' is not a number"},
      {{"eval", "robot", "", "0", "0"},
       "zembra: error: x: '' is not a number (run 'zembra eval --help')"},
      {{"eval", "robot", "0", "0", "0x10"}, "z: '0x10' is not a number"},
      {{"mesh", "robot", "--box", "-1", "-1", "-1", "1", "1", " 1", "-o", stl},
       "--box: ' 1' is not a number"},
      {{"slice", "robot", "--at", "1e999", "-o", png}, "--at: '1e999' is too large"},
      {{"render", "robot", "--size", "8x8", "--view", "10, 20", "-o", png},
       "unknown view '10, 20'"},
      {{"mesh", "cr", "-p", " 0.5", "-o", stl}, "parameter t of FMeta2CR is ' 0.5', not a number"},
      // A tolerance is a positive normal distance, said in one short line.
      {{"mesh", "robot", "--tolerance", "0", "-o", stl},
       "zembra: error: tolerance 0 is not a distance: give a positive number of at least "
       "2.23e-308\n"},
      {{"mesh", "robot", "--tolerance", "1e-320", "-o", stl},
       "tolerance 9.99989e-321 is not a distance"},
      {{"mesh", "robot", "--tolerance", "nan", "-o", stl}, "tolerance nan is not a distance"},
      {{"mesh", "robot", "--tolerance", "0.01 ", "-o", stl},
       "--tolerance: '0.01 ' is not a number"},
      {{"mesh", "robot", "--tolerance", " 0.01", "-o", stl},
       "--tolerance: ' 0.01' is not a number"},
      // The toolkit asks for a setting; the command says how to give it.
      {{"mesh", "cr", "-o", stl}, "FMeta2CR takes 1 parameter (t), got 0; give t with -p\n"},
      {{"mesh", "cr", "-p", "3", "-o", stl}, "units from the origin; give a box with --box\n"},
      // Paths in messages are quoted.
      {{"mesh", "robot", "--library", Out("no such.so"), "-o", stl},
       "cannot load library '" + Out("no such.so") + "': "},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    const CommandRun run = Zembra(c.arguments);
    EXPECT_EQ(run.ExitCode(), 2) << shown << "\n" << run.err;
    EXPECT_EQ(Lines(run.err), 1) << shown << "\n" << run.err;
    EXPECT_LT(run.err.size(), 300u) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message_part), std::string::npos) << shown << "\n" << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"lib.stl"}) << shown;
  }
  EXPECT_EQ(Read(library), Read(kHostile)) << "the library was overwritten";
}

TEST_F(CliTest, AFieldNaNInPartOfTheBoxGivesAWarning) {
  const CommandRun run = Zembra({"mesh", "robot", "--library", kHostile, "--resolution", "16",
                                 "--box", "-1", "-1", "-1", "1", "1", "1", "-o", Out("half.stl")});
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
  EXPECT_NE(run.err.find("warning: the field is NaN at 2048 of 4096 points"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(Out("half.stl")));
}

// Nothing is hidden: when inside points lie beyond the box used (Oct's bar
// beyond its figure box, a box that cuts the solid, a morph's frame that
// holds the bar), the summary line says so with the way to include them,
// and says nothing when the box holds the solid (--box solid, say).
TEST_F(CliTest, TheSummarySaysWhenTheSolidLeavesTheBox) {
  const char* kWarning =
      "; warning: inside points of the solid lie outside the box (--box solid includes them)";
  const struct {
    std::vector<std::string> arguments;
    bool warns;
  } cases[] = {
      {{"mesh", "oct", "--resolution", "16", "-o", Out("o.stl")}, true},
      {{"mesh", "oct", "--resolution", "16", "--box", "solid", "-o", Out("o.stl")}, false},
      {{"mesh", "oct", "--resolution", "16", "--box", "fit", "-o", Out("o.stl")}, true},
      {{"mesh", "robot", "--resolution", "16", "-o", Out("r.stl")}, false},
      {{"mesh", "cr", "-p", "0.5", "--resolution", "16", "-o", Out("r.stl")}, false},
      {{"render", "nihon", "--size", "8x8", "--box", "-0.8", "-0.9", "0", "0.8", "0.9", "0.8", "-o",
        Out("n.png")},
       true},
      {{"slice", "oct", "--size", "8x8", "-o", Out("s.png")}, true},
      {{"animate", "cr", "--frames", "4", "--size", "8x8", "-o", Out("a.gif")}, true},
      {{"animate", "rl", "--frames", "4", "--size", "8x8", "-o", Out("a.gif")}, false},
  };
  for (const auto& c : cases) {
    const CommandRun run = Zembra(c.arguments);
    EXPECT_EQ(run.ExitCode(), 0) << c.arguments[1] << "\n" << run.err;
    EXPECT_EQ(Lines(run.out), 1) << run.out;
    EXPECT_EQ(run.out.find(kWarning) != std::string::npos, c.warns) << run.out;
  }
}

// What goes to standard output (a value, the listing, a summary line) and
// cannot be written there is an error: exit status 1.
TEST_F(CliTest, AStandardOutputThatCannotBeWrittenGivesExitOne) {
  const std::vector<std::string> commands[] = {
      {"eval", "robot", "0", "0", "0"},
      {"list"},
      {"mesh", "robot", "--resolution", "8", "-o", Out("r.stl")},
  };
  for (const auto& arguments : commands) {
    const CommandRun run = Zembra(arguments, "/dev/full");
    EXPECT_EQ(run.ExitCode(), 1) << arguments[0] << "\n" << run.err;
    EXPECT_NE(run.err.find("cannot write standard output"), std::string::npos) << run.err;
  }
  // With -o - the summary line goes to stderr: lost there, it is an error too.
  const CommandRun lost =
      Zembra({"mesh", "robot", "--resolution", "8", "--format", "stl", "-o", "-"}, "",
             RLIM_INFINITY, "/dev/full");
  EXPECT_EQ(lost.ExitCode(), 1);
  EXPECT_GT(lost.out.size(), 84u);  // the mesh itself was written
}

// Every whole number the command takes is decimal, leading zeros and all
// (CLI11 alone reads 010 as eight and refuses 08).
TEST_F(CliTest, WholeNumbersAreDecimal) {
  const struct {
    std::vector<std::string> arguments;
    const char* summary_part;
  } cases[] = {
      {{"mesh", "robot", "--resolution", "010", "--prune-block", "08", "-o", Out("r.stl")},
       "FRobot: 10 cells (8x10x6)"},
      {{"mesh", "robot", "--resolution", "08", "--threads", "02", "-o", Out("r.stl")},
       "FRobot: 8 cells (6x8x5)"},
      {{"render", "robot", "--size", "010x08", "-o", Out("r.png")}, "render robot: 10x8,"},
      {{"animate", "cr", "--frames", "010", "--size", "8x8", "-o", Out("a.gif")},
       "animate cr: 10 frames of 8x8"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Zembra(c.arguments);
    EXPECT_EQ(run.ExitCode(), 0) << c.summary_part << "\n" << run.err;
    EXPECT_NE(run.out.find(c.summary_part), std::string::npos) << run.out;
  }
}

// An azimuth of any size is its place in the turn: 1e308 degrees draws what
// fmod(1e308, 360) draws (once, only the background), and so does Python.
TEST_F(CliTest, AHugeAzimuthDrawsItsPlaceInTheTurn) {
  char within[32];
  std::snprintf(within, sizeof within, "%.17g,10", std::fmod(1e308, 360.0));
  const std::vector<std::string> render = {"render", "robot", "--size", "24x24", "--view"};
  std::vector<std::string> huge = render, turned = render;
  huge.insert(huge.end(), {"1e308,10", "-o", Out("huge.png")});
  turned.insert(turned.end(), {within, "-o", Out("turned.png")});
  ASSERT_EQ(Zembra(huge).ExitCode(), 0);
  ASSERT_EQ(Zembra(turned).ExitCode(), 0);
  EXPECT_TRUE(Read(Out("huge.png")) == Read(Out("turned.png"))) << within;
}

// A signal, a crash or a hang (ended by a signal) in a loaded export,
// while the output is open: no file of any name is left.
TEST_F(CliTest, NoFileIsLeftWhateverEndsTheCommand) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const pid_t child =
        Start({"mesh", "rob_let", "--library", kHostile, "--resolution", "8", "-o", Out("a.stl")});
    ASSERT_TRUE(WaitForOpenOutput(child)) << "the output was never opened";
    kill(child, signal_number);
    const CommandRun run = Finish(child);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal_number)
        << "signal " << signal_number << ": status " << run.status;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{}) << "signal " << signal_number;
  }
  const CommandRun crash =
      Zembra({"mesh", "nihon", "--library", kHostile, "--resolution", "8", "-o", Out("c.stl")});
  EXPECT_NE(crash.ExitCode(), 0);
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
}

// Past a file size limit (ulimit -f) the write fails and is reported: exit
// status 2, one line, the old file as it was.
TEST_F(CliTest, AFileSizeLimitIsReportedAndTheOldFileStays) {
  const std::string target = Out("big.stl");
  std::ofstream(target) << "old";
  const CommandRun run = Zembra({"mesh", "robot", "--resolution", "64", "-o", target}, "", 4096);
  EXPECT_EQ(run.ExitCode(), 2) << run.err;
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("too large"), std::string::npos) << run.err;
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"big.stl"});
}

// -o - gives the same bytes as a file, and the summary line goes to stderr.
TEST_F(CliTest, StandardOutputTakesTheSameBytesAsAFile) {
  const struct {
    std::vector<std::string> arguments;
    std::string file;
    std::vector<std::string> to_stdout;
  } cases[] = {
      {{"mesh", "robot", "--resolution", "12"}, "m.ply", {"--format", "ply"}},
      {{"render", "robot", "--size", "12x10"}, "r.png", {}},
      {{"slice", "oct", "--size", "12x10"}, "s.png", {}},
      {{"animate", "cr", "--frames", "2", "--size", "8x8"}, "a.gif", {"--format", "gif"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> to_file = c.arguments, to_stdout = c.arguments;
    to_file.insert(to_file.end(), {"-o", Out(c.file)});
    to_stdout.insert(to_stdout.end(), c.to_stdout.begin(), c.to_stdout.end());
    to_stdout.insert(to_stdout.end(), {"-o", "-"});
    ASSERT_EQ(Zembra(to_file).ExitCode(), 0) << c.file;
    const CommandRun run = Zembra(to_stdout);
    EXPECT_EQ(run.ExitCode(), 0) << c.file << "\n" << run.err;
    EXPECT_TRUE(run.out == Read(Out(c.file))) << c.file;
    EXPECT_NE(run.err.find("-> standard output"), std::string::npos) << run.err;
  }
}

// A link is written through, a FIFO written directly, a 0600 file stays
// 0600, and a name of 254 bytes is written.
TEST_F(CliTest, EveryKindOfTargetIsWrittenAsItIs) {
  const std::vector<std::string> mesh = {"mesh", "robot", "--resolution", "8", "-o"};
  auto mesh_to = [&](const std::string& path) {
    std::vector<std::string> arguments = mesh;
    arguments.push_back(path);
    return Zembra(arguments);
  };
  ASSERT_EQ(mesh_to(Out("plain.stl")).ExitCode(), 0);
  const std::string expected = Read(Out("plain.stl"));

  std::ofstream(Out("real.stl")) << "old";
  chmod(Out("real.stl").c_str(), 0600);
  fs::create_symlink("real.stl", Out("link.stl"));
  EXPECT_EQ(mesh_to(Out("link.stl")).ExitCode(), 0);
  EXPECT_TRUE(fs::is_symlink(Out("link.stl")));
  EXPECT_EQ(Read(Out("real.stl")), expected);
  EXPECT_EQ(fs::status(Out("real.stl")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(mkfifo(Out("pipe.stl").c_str(), 0600), 0);
  zembra::testing::FifoReader reader(Out("pipe.stl"));
  EXPECT_EQ(mesh_to(Out("pipe.stl")).ExitCode(), 0);
  EXPECT_EQ(reader.Finish(), expected);
  EXPECT_TRUE(fs::is_fifo(Out("pipe.stl")));

  const std::string long_name = std::string(250, 'n') + ".stl";
  EXPECT_EQ(mesh_to(Out(long_name)).ExitCode(), 0);
  EXPECT_EQ(Read(Out(long_name)), expected);
  EXPECT_EQ(OutputFolder().size(), 5u);  // plain, real, link, pipe, the long name: nothing else
}

// A box a few millionths across: single precision cannot separate the
// vertices, so PLY takes doubles and STL's summary counts what it loses.
// Uniform, since the adaptive mesh takes the box's flat faces down to
// their outline, whose vertices lie farther apart.
TEST_F(CliTest, SmallFeaturesAreKeptInPlyAndCountedInStl) {
  const std::vector<std::string> tiny = {
      "mesh",      "robot", "--box",        "0.374999", "-0.100001", "-1e-6", "0.375001",
      "-0.099999", "1e-6",  "--resolution", "100",      "--uniform", "-o"};
  std::vector<std::string> stl = tiny, ply = tiny;
  stl.push_back(Out("tiny.stl"));
  ply.push_back(Out("tiny.ply"));
  const CommandRun to_stl = Zembra(stl);
  EXPECT_EQ(to_stl.ExitCode(), 0) << to_stl.err;
  EXPECT_EQ(Lines(to_stl.out), 1);
  EXPECT_NE(to_stl.out.find("; warning: 11880 triangles collapse in STL's single precision (PLY "
                            "and OBJ keep them)"),
            std::string::npos)
      << to_stl.out;
  const CommandRun to_ply = Zembra(ply);
  EXPECT_EQ(to_ply.ExitCode(), 0) << to_ply.err;
  EXPECT_EQ(to_ply.out.find("collapse"), std::string::npos) << to_ply.out;
  EXPECT_NE(Read(Out("tiny.ply")).find("property double x\n"), std::string::npos);
}

}  // namespace
