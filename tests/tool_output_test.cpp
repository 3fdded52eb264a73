// Output files: written whole under a temporary name and renamed, or not at
// all; the mesh formats by extension and their bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "common/usage_error.h"
#include "io/atomic_output.h"
#include "io/mesh_writers.h"

namespace zembra::tool {
namespace {

namespace fs = std::filesystem;

// Each test here works in a scratch folder of its own, so counting the folder's entries shows
// whether an output left anything extra behind. An output is opened on a path, filled through
// Write or WriteMesh, and put in place by Commit; tests that leave its scope without Commit check
// that nothing changed. The mesh tests commit a small tetrahedron and check the bytes read back
// from disk.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    folder_ = fs::temp_directory_path() /
              ("zembra_output_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a folder of this name, which would upset the
    // entry counts.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Read(const fs::path& path) const {
    // Binary mode keeps the bytes exact; a file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t Entries() const {
    // Counts direct children only, temporary files included.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(OutputTest, CommitReplacesTheTargetWhole) {
  const fs::path target = folder_ / "out.bin";
  // The unnamed stream closes at the end of the statement, so "old" is on disk before the output
  // opens.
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
    // The closing brace destroys the output uncommitted, before the checks below.
    AtomicOutputFile file(target.string());
    file.Write("half", 4);
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Entries(), 1u);
  {
    AtomicOutputFile fresh((folder_ / "fresh.bin").string());
    fresh.Write("x", 1);
  }
  EXPECT_FALSE(fs::exists(folder_ / "fresh.bin"));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, RefusesDirectoriesAndMissingFolders) {
  // A regular file, used below where a parent folder is needed.
  std::ofstream(folder_ / "plain") << "a file";
  const std::string cases[] = {folder_.string(), (folder_ / "missing" / "out.stl").string(),
                               (folder_ / "plain" / "out.stl").string(), ""};
  for (const std::string& path : cases) {
    EXPECT_THROW(AtomicOutputFile file(path), UsageError) << path;
  }
  // The one entry is "plain": a refused path creates neither a temporary file nor the missing
  // folder.
  EXPECT_EQ(Entries(), 1u);
}

TEST(MeshFormats, ChosenByExtensionInAnyCase) {
  EXPECT_EQ(MeshFormatForPath("a/b.stl"), MeshFormat::kStl);
  EXPECT_EQ(MeshFormatForPath("B.STL"), MeshFormat::kStl);
  EXPECT_EQ(MeshFormatForPath("x.ply"), MeshFormat::kPly);
  EXPECT_EQ(MeshFormatForPath("x.Obj"), MeshFormat::kObj);
  // Only the last extension of the final path component counts, so "dir.stl/x" has none and
  // "x.stl.gz" ends in .gz.
  for (const char* bad : {"x.png", "x", "dir.stl/x", "x.stl.gz"}) {
    EXPECT_THROW(MeshFormatForPath(bad), UsageError) << bad;
  }
}

// A tetrahedron with outward faces.
mesh::TriangleMesh Tetrahedron() {
  mesh::TriangleMesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Corners run counterclockwise seen from outside: for (0, 2, 1), (0,1,0) × (1,0,0) = (0,0,−1).
  mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return mesh;
}

TEST_F(OutputTest, StlHoldsEachTriangleWithItsUnitOutwardNormal) {
  const fs::path path = folder_ / "t.stl";
  AtomicOutputFile file(path.string());
  WriteMesh(Tetrahedron(), MeshFormat::kStl, file);
  file.Commit();
  const std::string bytes = Read(path);
  // An 80-byte header and 4-byte count, then 50 bytes per triangle: 284 in all.
  ASSERT_EQ(bytes.size(), 84u + 4 * 50u);
  std::uint32_t count;
  std::memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(count, 4u);
  float first[12];
  std::memcpy(first, bytes.data() + 84, sizeof first);
  // Triangle (0, 2, 1) lies in z = 0 and faces −z.
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_EQ(first[1], 0.0f);
  EXPECT_EQ(first[2], -1.0f);
  float last[3];
  // The fourth record, at byte 234, is the slanted face (1, 2, 3), whose normal has three equal
  // components of 1/√3.
  std::memcpy(last, bytes.data() + 84 + 3 * 50, sizeof last);
  const float third = static_cast<float>(1.0 / std::sqrt(3.0));
  for (float c : last) EXPECT_FLOAT_EQ(c, third);
}

TEST_F(OutputTest, PlyAndObjListVerticesAndFaces) {
  const fs::path ply = folder_ / "t.ply", obj = folder_ / "t.obj";
  for (const auto& [path, format] : {std::pair{ply, MeshFormat::kPly}, std::pair{obj, MeshFormat::kObj}}) {
    AtomicOutputFile file(path.string());
    WriteMesh(Tetrahedron(), format, file);
    file.Commit();
  }
  const std::string ply_bytes = Read(ply);
  const std::string header_end = "end_header\n";
  const std::size_t body = ply_bytes.find(header_end) + header_end.size();
  EXPECT_NE(ply_bytes.find("element vertex 4\n"), std::string::npos);
  EXPECT_NE(ply_bytes.find("element face 4\n"), std::string::npos);
  // 12 bytes per vertex and 13 per face make 48 + 52 = 100 bytes after the header.
  EXPECT_EQ(ply_bytes.size() - body, 4 * 12u + 4 * 13u);
  std::istringstream lines(Read(obj));
  int vertices = 0, faces = 0;
  for (std::string line; std::getline(lines, line);) {
    // rfind from position 0 matches only at the line's start.
    vertices += line.rfind("v ", 0) == 0;
    faces += line.rfind("f ", 0) == 0;
  }
  EXPECT_EQ(vertices, 4);
  EXPECT_EQ(faces, 4);
  // Triangle (0, 2, 1) with one added to each index.
  EXPECT_NE(Read(obj).find("f 1 3 2\n"), std::string::npos) << "OBJ indices start at 1";
}

}  // namespace
}  // namespace zembra::tool
