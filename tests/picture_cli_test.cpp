// The picture commands from the command line: bad input of every kind gives
// one line on stderr, exit status 2 and no output file (an existing file is
// left as it was); good input writes the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Holds the exit status, or -1 if the command did not exit normally, and all that it wrote to
// stderr.
struct CommandResult {
  int status;
  std::string error;
};

// The folder is made on the first call and kept in a static, so the tests of one process share it.
// mkdtemp writes the unique name over the XXXXXX in place, which is why the path is a writable
// string.
std::string TemporaryFolder() {
  static const std::string folder = [] {
    std::string path = testing::TempDir() + "picture_cli_XXXXXX";
    return std::string(mkdtemp(path.data()));
  }();
  return folder;
}

// The arguments go through the shell unquoted and are split at spaces. Each run overwrites the
// same stderr file, so runs must follow one another and the text is read before returning.
CommandResult Zembra(const std::string& arguments) {
  const std::string error_file = TemporaryFolder() + "/stderr.txt";
  const std::string command =
      std::string(ZEMBRA_CLI_PATH) + " " + arguments + " >/dev/null 2>" + error_file;
  const int raw = std::system(command.c_str());
  std::ifstream in(error_file);
  std::stringstream error;
  error << in.rdbuf();
  // std::system returns a wait status, not the exit code, so it has to be unpacked. The -1 for
  // other endings equals neither 0 nor 2, the values the tests expect.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, error.str()};
}

// Counts line ends, so a message without a final newline counts as no line and fails a check for
// one.
int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// The -A option lists hidden files too, so a temporary file left under a dotted name would be
// noticed.
std::string FilesIn(const std::string& folder) {
  std::string listing;
  const std::string command = "ls -A " + folder;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) listing += buffer;
    pclose(pipe);
  }
  return listing;
}

TEST(PictureCli, BadInputGivesOneLineExitTwoAndNoFile) {
  // A folder of its own, because the shared one already holds stderr.txt and other tests'
  // pictures, and this test requires an empty listing.
  const std::string folder = TemporaryFolder() + "/bad";
  mkdir(folder.c_str(), 0755);
  const std::string out = folder + "/out.png";
  const std::string gif = folder + "/out.gif";
  // The case that writes below "missing" also checks that the folder is not created on the way,
  // since it would appear in the listing.
  const std::string cases[] = {
      "render nosuchshape -o " + out,
      "render cr -o " + out,            // missing parameter
      "render cr -p nan -o " + out,     // NaN parameter
      "render robot -p 0.5 -o " + out,  // extra parameter
      "render robot --size 0x10 -o " + out,
      "render robot --size 10 -o " + out,
      "render robot --size 30000x30000 -o " + out,  // more memory than the machine
      "render robot --view sideways -o " + out,
      "render robot --view 0,100 -o " + out,
      "render robot --background pink -o " + out,
      "render robot --projection fisheye -o " + out,
      "render robot --box 0 0 0 1 1 0 -o " + out,  // zero thickness
      "render robot --box 1 0 0 0 1 1 -o " + out,  // negative width
      "render robot -o " + folder + "/out.jpg",
      "render robot -o " + folder + "/missing/out.png",
      "render robot -o " + folder,  // a directory
      "render robot --library " + folder + "/libnothing.so -o " + out,
      "slice robot --axis w -o " + out,
      "slice robot --at nan -o " + out,
      "slice oct -p 1 -o " + out,
      "animate robot -o " + gif,  // a plain model
      "animate cr -p 0.5 -o " + gif,
      "animate cr --frames 0 -o " + gif,
      "animate cr --fps 0 -o " + gif,
      "animate cr --fps 1000 -o " + gif,
      "animate cr --size 30000x30000 --frames 2000 -o " + gif,
      "animate cr -o " + folder + "/out.bmp",
  };
  for (const std::string& arguments : cases) {
    const CommandResult run = Zembra(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.error;
    EXPECT_EQ(LineCount(run.error), 1) << arguments << "\n" << run.error;
    // Checked after each command, so the first failure names the command that left something
    // behind.
    EXPECT_EQ(FilesIn(folder), "") << arguments;
  }
}

TEST(PictureCli, AFailedCommandLeavesAnExistingFileAlone) {
  const std::string path = TemporaryFolder() + "/keep.png";
  {
    // The inner block closes the stream, which puts the contents on disk before the command runs.
    std::ofstream existing(path);
    existing << "previous contents";
  }
  // Two different failures: a view name that does not exist, and a library path that does not.
  EXPECT_EQ(Zembra("render robot --view nowhere -o " + path).status, 2);
  EXPECT_EQ(Zembra("render cr -p 0.5 --library /nonexistent/lib.so -o " + path).status, 2);
  std::ifstream in(path);
  std::string contents;
  std::getline(in, contents);
  EXPECT_EQ(contents, "previous contents");
}

TEST(PictureCli, EachCommandWritesItsFile) {
  const std::string folder = TemporaryFolder();
  // Each entry is a command and the file it should write. The same animate command gives a GIF or
  // a PNG depending on the file's ending.
  const std::string cases[][2] = {
      {"render robot --size 16x12 --threads 2 -o " + folder + "/r.png", folder + "/r.png"},
      {"slice oct --axis z --at 0 --size 16x16 --colorbar -o " + folder + "/s.png",
       folder + "/s.png"},
      {"animate cr --frames 3 --size 12x12 -o " + folder + "/a.gif", folder + "/a.gif"},
      {"animate meta4 --frames 3 --size 12x12 -o " + folder + "/a.png", folder + "/a.png"},
  };
  for (const auto& c : cases) {
    const CommandResult run = Zembra(c[0]);
    EXPECT_EQ(run.status, 0) << c[0] << "\n" << run.error;
    std::ifstream in(c[1], std::ios::binary);
    // Starts as zeros, so a missing or too short file leaves a head that matches neither
    // signature.
    char magic[4] = {};
    in.read(magic, 4);
    const std::string head(magic, 4);
    // PNG files start with byte 0x89 and "PNG"; "GIF8" is common to both GIF versions.
    EXPECT_TRUE(head == "\x89PNG" || head == "GIF8") << c[0];
  }
}

// Reads in binary so that bytes compare unchanged. A file that cannot be opened gives an empty
// string, which is why the test below also asks for non-empty bytes.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(PictureCli, FilesAreTheSameBytesForAnyThreadCount) {
  const std::string folder = TemporaryFolder();
  // The second string is the file ending, added to the path after the thread count.
  const std::string commands[][2] = {
      {"render meta4 -p 0.3 0.6 --size 24x20 --view 120,30", ".png"},
      {"slice nr -p 0.5 --axis x --at 0.05 --size 20x20 --colorbar", ".png"},
      {"animate rl --frames 4 --size 14x14", ".gif"},
      {"animate meta4 --frames 3 --size 14x14", ".png"},
  };
  for (const auto& command : commands) {
    std::string first;
    // One thread has to come first: its bytes become the reference for the others.
    for (int threads : {1, 3, 8}) {
      const std::string path = folder + "/threads" + std::to_string(threads) + command[1];
      // Commands with the same ending reuse the same paths. Going on after a failed run could
      // compare the file an earlier command left there, so the test stops instead.
      ASSERT_EQ(Zembra(command[0] + " --threads " + std::to_string(threads) + " -o " + path).status,
                0)
          << command[0];
      const std::string bytes = Contents(path);
      if (threads == 1) first = bytes;
      EXPECT_FALSE(bytes.empty());
      EXPECT_TRUE(bytes == first) << command[0] << " with " << threads << " threads";
    }
  }
}

}  // namespace
