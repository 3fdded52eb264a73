// Output files: written apart and put in place whole, or not at all,
// whatever ends the process; written through links, straight to FIFOs and
// devices, keeping a replaced file's mode; the mesh formats by extension
// and their bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "support/fifo_reader.h"
#include "toolkit/core/error.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/mesh_writers.h"

namespace zembra::toolkit {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, named after the process and the test so that
// parallel runs do not meet. Nothing else writes there, which lets the tests count its entries to
// find a stray temporary file. Children forked by InChild share the folder, and the parent alone
// removes it.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zembra_output_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run can leave a folder behind, and process numbers come round again; old entries
    // would spoil the counts.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Read(const fs::path& path) const {
    // A file that cannot be opened reads as an empty string, so a missing file fails the
    // comparisons with expected text rather than stopping the test.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t Entries() const {
    // Counts files, links and folders directly inside the folder, without descending. The empty
    // braces stand for the end iterator.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(OutputTest, CommitReplacesTheTargetWhole) {
  const fs::path target = folder_ / "out.bin";
  // The temporary stream closes at the end of this statement, so the old bytes are on disk before
  // the output is opened.
  std::ofstream(target) << "old";
  {
    AtomicOutputFile file(target.string());
    file.Write("new bytes", 9);
    EXPECT_EQ(Read(target), "old") << "the target changed before the commit";
    file.Commit();
  }
  EXPECT_EQ(Read(target), "new bytes");
  EXPECT_EQ(Entries(), 1u) << "a temporary file was left behind";
}

TEST_F(OutputTest, WithoutCommitNothingIsLeftAndTheOldFileStays) {
  const fs::path target = folder_ / "out.bin";
  std::ofstream(target) << "old";
  {
    AtomicOutputFile file(target.string());
    // The block ends without a commit, so the destructor has to discard what was written.
    file.Write("half", 4);
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Entries(), 1u);
  {
    // The same with no old file: the target's name must not appear at all.
    AtomicOutputFile fresh((folder_ / "fresh.bin").string());
    fresh.Write("x", 1);
  }
  EXPECT_FALSE(fs::exists(folder_ / "fresh.bin"));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, RefusesDirectoriesAndMissingFolders) {
  // An ordinary file, used below as if it were a folder, and the one entry that may remain at the
  // end.
  std::ofstream(folder_ / "plain") << "a file";
  const std::string cases[] = {folder_.string(), (folder_ / "missing" / "out.stl").string(),
                               (folder_ / "plain" / "out.stl").string(), ""};
  for (const std::string& path : cases) {
    // Each path has to be refused by the constructor, before a caller has spent any work on
    // output: an existing folder, a missing parent, a parent that is a file, and an empty path.
    EXPECT_THROW(AtomicOutputFile file(path), UsageError) << path;
  }
  EXPECT_EQ(Entries(), 1u);
}

// Runs `body` in a child process and returns how it ended (waitpid status).
int InChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    // Leaves with _exit so that the child runs neither the rest of the test program nor TearDown,
    // which would delete the folder under the parent. It also skips exit handlers and stdio
    // flushing. Status 0 means that the body returned.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Whatever ends the process while the output is open and half written, the
// folder holds the old file alone, unchanged: a signal the unnamed file
// needs no handler for (SIGKILL included, and a crash), or one the named
// fallback's handler removes its file on before ending as the signal would.
TEST_F(OutputTest, NoTemporaryFileSurvivesAnyEnding) {
  // The named kind has no SIGKILL case because no handler can run on that signal; only a file
  // without a name vanishes by itself then.
  const struct {
    TemporaryKind kind;
    int signal_number;
  } cases[] = {
      {TemporaryKind::kUnnamed, SIGINT},  {TemporaryKind::kUnnamed, SIGTERM},
      {TemporaryKind::kUnnamed, SIGHUP},  {TemporaryKind::kUnnamed, SIGKILL},
      {TemporaryKind::kUnnamed, SIGABRT}, {TemporaryKind::kNamed, SIGINT},
      {TemporaryKind::kNamed, SIGTERM},   {TemporaryKind::kNamed, SIGHUP},
      {TemporaryKind::kNamed, SIGQUIT},
  };
  const fs::path target = folder_ / "out.bin";
  std::ofstream(target) << "old";
  for (const auto& c : cases) {
    const int status = InChild([&] {
      AtomicOutputFile file(target.string(), c.kind);
      file.Write("half", 4);
      // Pushes the four bytes out of stdio's buffer, so that the signal really finds a
      // half-written file and not an empty one.
      std::fflush(file.Stream());
      // If the signal did not end the process, the body would return, the child would exit with 0
      // and the check below would fail.
      raise(c.signal_number);
    });
    // The child must end by the signal itself, not by an exit code, so that a parent such as a
    // shell sees an interrupted process.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
        << "signal " << c.signal_number << ": the process did not end by it";
    EXPECT_EQ(Entries(), 1u) << "signal " << c.signal_number << ", named "
                             << (c.kind == TemporaryKind::kNamed);
    EXPECT_EQ(Read(target), "old");
  }
}

// A host's own handler for a signal (an interpreter's SIGINT) is left alone.
TEST_F(OutputTest, TheNamedFallbackKeepsAHostsOwnSignalHandler) {
  const int status = InChild([&] {
    // The host's handler goes in before the output is opened, since the point is what the output
    // does on finding one already there.
    struct sigaction host {};
    // The lambda captures nothing, so it converts to a plain function pointer, and _exit may be
    // called from a signal handler. Status 42 can come from nowhere else in the child.
    host.sa_handler = [](int) { _exit(42); };
    sigemptyset(&host.sa_mask);
    sigaction(SIGINT, &host, nullptr);
    AtomicOutputFile file((folder_ / "out.bin").string(), TemporaryKind::kNamed);
    raise(SIGINT);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
}

TEST_F(OutputTest, BothKindsCommitTheWholeFile) {
  for (TemporaryKind kind : {TemporaryKind::kUnnamed, TemporaryKind::kNamed}) {
    const fs::path target = folder_ / "out.bin";
    for (const char* bytes : {"first", "second"}) {  // new, then replacing
      AtomicOutputFile file(target.string(), kind);
      file.Write(bytes, std::strlen(bytes));
      file.Commit();
      // Read while the object is still alive: the commit alone must put the file in place, without
      // waiting for the destructor.
      EXPECT_EQ(Read(target), bytes);
      EXPECT_EQ(Entries(), 1u);
    }
    // Removes the result so that the second kind also starts with no target and passes through
    // both creating and replacing.
    fs::remove(target);
  }
}

// A file name as long as the folder allows (255 bytes) is written: the
// temporary file needs no longer name.
TEST_F(OutputTest, WritesTheLongestFileName) {
  // 251 letters and the 4 of ".stl" make 255. A temporary name built by adding a suffix to this
  // one would be refused as too long.
  const fs::path target = folder_ / (std::string(251, 'n') + ".stl");
  for (TemporaryKind kind : {TemporaryKind::kUnnamed, TemporaryKind::kNamed}) {
    // The first round may create the file; the next ones replace it.
    for (int round = 0; round < 2; ++round) {
      AtomicOutputFile file(target.string(), kind);
      file.Write("mesh", 4);
      file.Commit();
    }
    EXPECT_EQ(Read(target), "mesh");
  }
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, ReplacingKeepsTheFilesModeAndOwner) {
  const fs::path target = folder_ / "private.stl";
  std::ofstream(target) << "old";
  // Set explicitly because the mode of a new file depends on the umask. With the common umask of
  // 022 a fresh file gets 0644, so 0640 shows that the old mode was carried over.
  chmod(target.c_str(), 0640);
  // Another owner only where this process may give it (as root).
  const bool may_chown = chown(target.c_str(), 4321, 4321) == 0;
  WriteFileAtomically(target.string(), {'n', 'e', 'w'});
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (may_chown) {
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4321u);
  }
  EXPECT_EQ(Read(target), "new");
}

TEST_F(OutputTest, WritesThroughASymbolicLinkToItsTarget) {
  fs::create_directories(folder_ / "real");
  const fs::path real = folder_ / "real" / "mesh.stl";
  std::ofstream(real) << "old";
  // A relative link is resolved from the folder that holds it, not from the working folder, so the
  // writer has to follow it the same way.
  fs::create_symlink("real/mesh.stl", folder_ / "link.stl");
  fs::create_symlink("link.stl", folder_ / "link-to-link.stl");
  // Its target does not exist yet: writing through the link has to create real/new.stl.
  fs::create_symlink("real/new.stl", folder_ / "dangling.stl");
  WriteFileAtomically((folder_ / "link-to-link.stl").string(), {'n', 'e', 'w'});
  WriteFileAtomically((folder_ / "dangling.stl").string(), {'m', 'a', 'd', 'e'});
  // Renaming a new file over the link's own path would have left an ordinary file here and the
  // real one unchanged.
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.stl"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "link-to-link.stl"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "dangling.stl"));
  EXPECT_EQ(Read(real), "new");
  EXPECT_EQ(Read(folder_ / "real" / "new.stl"), "made");
  EXPECT_EQ(Entries(), 4u);  // real/ and three links: nothing else
}

TEST_F(OutputTest, WritesAFifoAndADeviceDirectly) {
  const fs::path fifo = folder_ / "pipe.stl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO to write blocks until someone opens it to read, so the reader has to be set up
  // first.
  zembra::testing::FifoReader reader(fifo.string());
  {
    AtomicOutputFile file(fifo.string());
    EXPECT_TRUE(file.WritesDirectly());
    file.Write("streamed", 8);
    file.Commit();
  }
  // Asked only after the block has closed the output: a FIFO's reader meets the end of the data
  // once no writer has it open.
  EXPECT_EQ(reader.Finish(), "streamed");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), 1u);
  WriteFileAtomically("/dev/null", {'x'});
  // This matters when the tests run as root, where replacing the device by an ordinary file would
  // succeed.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A failed write is an error with one line, and the old file stays: a full
// device, and a file size limit (with SIGXFSZ ignored, as the command does).
TEST_F(OutputTest, AFailedWriteIsAnErrorAndTheOldFileStays) {
  // Every write to this device fails with "no space left", which gives a full disk without filling
  // one.
  EXPECT_THROW(WriteFileAtomically("/dev/full", std::vector<std::uint8_t>(100, 1)), UsageError);
  const fs::path target = folder_ / "big.bin";
  std::ofstream(target) << "old";
  const int status = InChild([&] {
    // By default this signal would kill the child at the limit; ignored, it makes the write fail
    // with an error that can be reported.
    signal(SIGXFSZ, SIG_IGN);
    // Lowered in the child only: an unprivileged process cannot raise its hard limit again, and
    // later tests would inherit it.
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      // 1 << 20 is 1048576 bytes, far past the limit of 4096, so the write has to fail partway.
      WriteFileAtomically(target.string(), std::vector<std::uint8_t>(1 << 20, 7));
    } catch (const UsageError& error) {
      // The exit code carries the result to the parent: 3 for an error that names the cause, 4 for
      // one with other text, 5 for no error at all.
      _exit(std::string(error.what()).find("too large") != std::string::npos ? 3 : 4);
    }
    _exit(5);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, StandardOutputIsWrittenDirectly) {
  const fs::path captured = folder_ / "stdout.bin";
  const int status = InChild([&] {
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Redirected in the child, so that the test program's own standard output stays as it was.
    dup2(file, STDOUT_FILENO);
    AtomicOutputFile output(kStandardOutputPath);
    output.Write("to stdout", 9);
    // The child ends by _exit, which flushes no stdio buffers, so the bytes must have left the
    // process by the time the output is destroyed.
    output.Commit();
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read(captured), "to stdout");
}

TEST_F(OutputTest, RefusesToReplaceItsInput) {
  const fs::path input = folder_ / "lib.so";
  std::ofstream(input) << "library";
  fs::create_symlink("lib.so", folder_ / "lib.stl");
  // A hard link is the same file under an unrelated name, which comparing paths, even with links
  // resolved, cannot show.
  fs::create_hard_link(input, folder_ / "hard.stl");
  for (const char* output : {"lib.so", "lib.stl", "hard.stl"}) {
    EXPECT_THROW(RefuseToReplaceInput((folder_ / output).string(), input.string(), "the library"),
                 UsageError)
        << output;
  }
  // An output that does not exist yet cannot be the input, so its absence must not be taken for an
  // error.
  EXPECT_NO_THROW(RefuseToReplaceInput((folder_ / "new.stl").string(), input.string(), "it"));
  EXPECT_NO_THROW(RefuseToReplaceInput("-", input.string(), "it"));
  EXPECT_EQ(Read(input), "library");
}

TEST(MeshFormats, ChosenByExtensionInAnyCase) {
  EXPECT_EQ(MeshFormatForPath("a/b.stl"), MeshFormat::kStl);
  EXPECT_EQ(MeshFormatForPath("B.STL"), MeshFormat::kStl);
  EXPECT_EQ(MeshFormatForPath("x.ply"), MeshFormat::kPly);
  EXPECT_EQ(MeshFormatForPath("x.Obj"), MeshFormat::kObj);
  // Only the last extension of the file name counts: "x.stl.gz" ends in gz, and the dot in
  // "dir.stl/x" belongs to the folder.
  for (const char* bad : {"x.png", "x", "dir.stl/x", "x.stl.gz"}) {
    EXPECT_THROW(MeshFormatForPath(bad), UsageError) << bad;
  }
}

// A tetrahedron with outward faces.
mesh::TriangleMesh Tetrahedron() {
  mesh::TriangleMesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Counterclockwise seen from outside. For (0, 2, 1) the edges (0, 1, 0) and (1, 0, 0) have the
  // cross product (0, 0, -1), which points away from the solid. The tests below rely on this
  // order, taking the first triangle and the last by position.
  mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return mesh;
}

TEST_F(OutputTest, StlHoldsEachTriangleWithItsUnitOutwardNormal) {
  const fs::path path = folder_ / "t.stl";
  AtomicOutputFile file(path.string());
  WriteMesh(Tetrahedron(), MeshFormat::kStl, file);
  file.Commit();
  const std::string bytes = Read(path);
  // Stops the test if the size is wrong, because the copies below read at fixed offsets up to the
  // last record.
  ASSERT_EQ(bytes.size(), 84u + 4 * 50u);
  std::uint32_t count;
  // The count follows the 80-byte header.
  std::memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(count, 4u);
  // One record's floats: the normal, then the three corners. Only the normal is looked at.
  float first[12];
  std::memcpy(first, bytes.data() + 84, sizeof first);
  // Triangle (0, 2, 1) lies in z = 0 and faces −z.
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_EQ(first[1], 0.0f);
  EXPECT_EQ(first[2], -1.0f);
  float last[3];
  std::memcpy(last, bytes.data() + 84 + 3 * 50, sizeof last);
  // The last triangle, (1, 2, 3), has the edges (-1, 1, 0) and (-1, 0, 1), whose cross product is
  // (1, 1, 1); divided by its length, each component is 1/√3.
  const float third = static_cast<float>(1.0 / std::sqrt(3.0));
  for (float c : last) EXPECT_FLOAT_EQ(c, third);
}

TEST_F(OutputTest, PlyAndObjListVerticesAndFaces) {
  const fs::path ply = folder_ / "t.ply", obj = folder_ / "t.obj";
  for (const auto& [path, format] :
       {std::pair{ply, MeshFormat::kPly}, std::pair{obj, MeshFormat::kObj}}) {
    AtomicOutputFile file(path.string());
    WriteMesh(Tetrahedron(), format, file);
    file.Commit();
  }
  const std::string ply_bytes = Read(ply);
  const std::string header_end = "end_header\n";
  const std::size_t body = ply_bytes.find(header_end) + header_end.size();
  EXPECT_NE(ply_bytes.find("element vertex 4\n"), std::string::npos);
  EXPECT_NE(ply_bytes.find("element face 4\n"), std::string::npos);
  // A vertex is three floats, 12 bytes; a face is a count byte and three 4-byte indices, 13 bytes.
  // Together 48 + 52 = 100.
  EXPECT_EQ(ply_bytes.size() - body, 4 * 12u + 4 * 13u);
  std::istringstream lines(Read(obj));
  int vertices = 0, faces = 0;
  for (std::string line; std::getline(lines, line);) {
    // rfind at position 0 tests for a prefix, and the result adds 0 or 1. The space in "v " keeps
    // normal lines, "vn", out of the count.
    vertices += line.rfind("v ", 0) == 0;
    faces += line.rfind("f ", 0) == 0;
  }
  EXPECT_EQ(vertices, 4);
  EXPECT_EQ(faces, 4);
  // The first triangle, (0, 2, 1), with one added to each index.
  EXPECT_NE(Read(obj).find("f 1 3 2\n"), std::string::npos) << "OBJ indices start at 1";
}

TEST(MeshFormats, PlyAndObjCarryTheVertexNormalsAndStlIgnoresThem) {
  mesh::TriangleMesh mesh = Tetrahedron();
  // Encoded before the mesh has normals, to be compared with the bytes made once it has them.
  const std::vector<std::uint8_t> stl = EncodeMesh(mesh, MeshFormat::kStl);
  // One normal for each vertex, in the same order. The first differs from any face's normal and is
  // of unit length: 0.25 + 0.25 + 0.5 = 1.
  mesh.normals = {{-0.5, -0.5, -0.7071067811865476}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(EncodeMesh(mesh, MeshFormat::kStl), stl);
  const std::vector<std::uint8_t> ply = EncodeMesh(mesh, MeshFormat::kPly);
  const std::string text(ply.begin(), ply.end());
  const std::string header_end = "end_header\n";
  const std::size_t body = text.find(header_end) + header_end.size();
  EXPECT_NE(text.find("property float z\nproperty float nx\nproperty float ny\n"
                      "property float nz\nelement face 4\n"),
            std::string::npos);
  // Six floats now make a vertex 24 bytes, so the body is 96 + 52 = 148.
  ASSERT_EQ(text.size() - body, 4 * 24u + 4 * 13u);
  float first[6];
  std::memcpy(first, text.data() + body, sizeof first);
  // The normal follows its vertex's position, so first[3] to first[5] are nx, ny and nz.
  EXPECT_EQ(first[3], -0.5f);
  EXPECT_EQ(first[5], static_cast<float>(-0.7071067811865476));
  const std::vector<std::uint8_t> obj = EncodeMesh(mesh, MeshFormat::kObj);
  const std::string lines(obj.begin(), obj.end());
  // Each normal directly follows its vertex. The last number is the double written above as
  // -0.7071067811865476, here with 17 significant digits.
  EXPECT_NE(lines.find("v 0 0 0\nvn -0.5 -0.5 -0.70710678118654757\nv 1 0 0\nvn 1 0 0\n"),
            std::string::npos);
  // The empty middle field is the texture index, which the mesh does not have; position and normal
  // share one index.
  EXPECT_NE(lines.find("f 1//1 3//3 2//2\n"), std::string::npos);
  // Leaves three normals for four vertices, which must be refused rather than written with one
  // missing.
  mesh.normals.pop_back();
  EXPECT_THROW(EncodeMesh(mesh, MeshFormat::kPly), UsageError);
}

TEST(MeshFormats, NamedInAnyCase) {
  EXPECT_EQ(MeshFormatNamed("STL"), MeshFormat::kStl);
  EXPECT_EQ(MeshFormatNamed("ply"), MeshFormat::kPly);
  EXPECT_EQ(MeshFormatNamed("Obj"), MeshFormat::kObj);
  EXPECT_THROW(MeshFormatNamed("png"), UsageError);
}

// Two vertices a millionth of a millionth apart near x = 0.375, and a
// triangle between them, as a feature a few millionths across gives.
mesh::TriangleMesh Sliver() {
  mesh::TriangleMesh mesh = Tetrahedron();
  const double x = 0.375;
  mesh.vertices.push_back({x, 0.5, 0.5});
  // The next double above 0.375 is 2^-54 away, about 5.6e-17, while floats there are 2^-25 apart,
  // about 3e-8, so both round to the same float.
  mesh.vertices.push_back({std::nextafter(x, 1.0), 0.5, 0.5});
  // Corners 4 and 5 become one point in single precision, so this is the one triangle that
  // collapses.
  mesh.triangles.push_back({4, 5, 0});
  return mesh;
}

std::string PlyHeader(const std::vector<std::uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  // The end_header line itself is left out, so a caller looking for the body has to add its
  // length.
  return text.substr(0, text.find("end_header\n"));
}

// PLY keeps single precision while it separates every vertex, and takes
// double where it would not; STL cannot, and says how many triangles it loses.
TEST(MeshFormats, PlyTakesDoublesWhereFloatsWouldMergeVertices) {
  const mesh::TriangleMesh plain = Tetrahedron(), sliver = Sliver();
  EXPECT_FALSE(SinglePrecisionMergesVertices(plain));
  EXPECT_TRUE(SinglePrecisionMergesVertices(sliver));
  EXPECT_EQ(TrianglesCollapsedInSinglePrecision(plain), 0u);
  EXPECT_EQ(TrianglesCollapsedInSinglePrecision(sliver), 1u);

  const std::vector<std::uint8_t> floats = EncodeMesh(plain, MeshFormat::kPly);
  EXPECT_NE(PlyHeader(floats).find("property float x\n"), std::string::npos);
  const std::vector<std::uint8_t> doubles = EncodeMesh(sliver, MeshFormat::kPly);
  const std::string header = PlyHeader(doubles);
  // Only x needs the extra precision here, yet all three coordinates must change type together.
  for (const char* axis : {"x", "y", "z"}) {
    EXPECT_NE(header.find(std::string("property double ") + axis + "\n"), std::string::npos);
  }
  // The body holds every coordinate's bits, then the faces.
  const std::size_t body = header.size() + std::string("end_header\n").size();
  // Three doubles make a vertex 24 bytes: 6 * 24 + 5 * 13 = 209.
  ASSERT_EQ(doubles.size() - body, sliver.vertices.size() * 24 + sliver.triangles.size() * 13);
  for (std::size_t i = 0; i < sliver.vertices.size(); ++i) {
    double read[3];
    std::memcpy(read, doubles.data() + body + 24 * i, sizeof read);
    // Compared exactly, since vertices 4 and 5 differ only in the last bit of x.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(read[a], sliver.vertices[i][a]) << "vertex " << i;
  }
}

// A coordinate past single precision's range would be infinity as a float.
TEST(MeshFormats, PlyTakesDoublesWhereFloatsWouldOverflow) {
  mesh::TriangleMesh far = Tetrahedron();
  // The largest float is about 3.4e38. This vertex would still be distinct from the others as
  // infinity, so the overflow alone has to bring about the doubles.
  far.vertices[3].z = 1e39;
  EXPECT_NE(PlyHeader(EncodeMesh(far, MeshFormat::kPly)).find("property double z\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zembra::toolkit
