// Narrow bands written as OpenVDB level sets and read back by OpenVDB
// itself: the grid's class, voxel size, transform and background, every
// voxel's value and activity (inside the solid negative, tiles included),
// and files written whole or not at all.
#include <gtest/gtest.h>
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/generic_field.h"
#include "toolkit/core/error.h"
#include "toolkit/io/vdb_writer.h"

namespace zembra::toolkit {
namespace {

using distance::NarrowBand;

NarrowBand BallBand() {
  // A ball of radius 0.8 off the origin.
  static const GenericField<Ball> ball(Ball{{0.1, -0.05, 0.0}, 0.8});
  distance::NarrowBandRequest request;
  request.field = &ball;
  request.grid = distance::MakeSampleGrid({{-1, -1.2, -1}, {1.2, 1, 1}}, 28);
  request.half_width = 3;
  request.threads = 4;
  return distance::ComputeNarrowBand(request);
}

class VdbFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/zembra-vdb-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    openvdb::initialize();
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string folder_;
};

TEST_F(VdbFile, OpenVdbReadsBackTheLevelSetVoxelForVoxel) {
  ASSERT_TRUE(VdbWriterAvailable());
  const NarrowBand band = BallBand();
  const std::string path = folder_ + "/ball.vdb";
  WriteLevelSetVdbFile(band, path, "ball");

  openvdb::io::File file(path);
  file.open();
  const openvdb::GridPtrVecPtr grids = file.getGrids();
  file.close();
  ASSERT_EQ(grids->size(), 1u);
  const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>((*grids)[0]);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getName(), "ball");
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_EQ(grid->background(), static_cast<float>(band.background));
  const openvdb::Vec3d voxel = grid->voxelSize();
  EXPECT_DOUBLE_EQ(voxel.x(), band.grid.spacing);
  EXPECT_DOUBLE_EQ(voxel.z(), band.grid.spacing);
  const auto accessor = grid->getConstAccessor();
  std::uint64_t active = 0;
  for (std::int64_t k = 0; k < band.grid.counts[2]; ++k) {
    for (std::int64_t j = 0; j < band.grid.counts[1]; ++j) {
      for (std::int64_t i = 0; i < band.grid.counts[0]; ++i) {
        const openvdb::Coord xyz(static_cast<int>(i), static_cast<int>(j), static_cast<int>(k));
        const float value = band.Value(i, j, k);
        ASSERT_EQ(accessor.getValue(xyz), value) << i << " " << j << " " << k;
        ASSERT_EQ(accessor.isValueOn(xyz), std::fabs(value) < grid->background());
        active += accessor.isValueOn(xyz);
        if (i % 7 == 0 && j % 5 == 0) {
          const openvdb::Vec3d world = grid->indexToWorld(xyz);
          const Vec3 point = band.grid.Point(i, j, k);
          ASSERT_NEAR(world.x(), point.x, 1e-12);
          ASSERT_NEAR(world.y(), point.y, 1e-12);
          ASSERT_NEAR(world.z(), point.z, 1e-12);
        }
      }
    }
  }
  EXPECT_EQ(active, band.band_points);
  EXPECT_EQ(grid->activeVoxelCount(), band.band_points);
  // The centre, deep inside, reads the negated background (from a tile).
  const openvdb::Coord centre = openvdb::Coord::round(grid->worldToIndex({0.1, -0.05, 0.0}));
  EXPECT_EQ(accessor.getValue(centre), -grid->background());
}

TEST_F(VdbFile, FilesAreWrittenWholeOrNotAtAll) {
  const NarrowBand band = BallBand();
  // A folder that does not exist: refused, nothing made.
  EXPECT_THROW(WriteLevelSetVdbFile(band, folder_ + "/missing/ball.vdb"), UsageError);
  // Standard output cannot be written with seeks.
  EXPECT_THROW(WriteLevelSetVdbFile(band, "-"), UsageError);
  // An existing file is replaced as a whole.
  const std::string path = folder_ + "/ball.vdb";
  { std::ofstream(path) << "not a VDB file"; }
  WriteLevelSetVdbFile(band, path);
  openvdb::io::File file(path);
  EXPECT_NO_THROW(file.open());
  EXPECT_TRUE(file.hasGrid("surface"));
  file.close();
  // Nothing but the file is left in the folder.
  std::string listing;
  FILE* pipe = popen(("ls -A '" + folder_ + "'").c_str(), "r");
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) listing += line;
  pclose(pipe);
  EXPECT_EQ(listing, "ball.vdb\n");
}

}  // namespace
}  // namespace zembra::toolkit
