#include "toolkit/io/vdb_writer.h"

#include <cmath>

#include "toolkit/core/error.h"

#if defined(ZEMBRA_TOOLKIT_HAS_OPENVDB)
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Prune.h>
#endif

namespace zembra::toolkit {

#if defined(ZEMBRA_TOOLKIT_HAS_OPENVDB)

namespace {

using distance::kLeafSide;
using distance::NarrowBand;

openvdb::FloatGrid::Ptr LevelSetGrid(const NarrowBand& band, const std::string& grid_name) {
  const auto background = static_cast<float>(band.background);
  openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(background);
  auto transform = openvdb::math::Transform::createLinearTransform(band.grid.spacing);
  transform->postTranslate(
      openvdb::Vec3d(band.grid.origin.x, band.grid.origin.y, band.grid.origin.z));
  grid->setTransform(transform);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  grid->setName(grid_name);
  grid->insertMeta("zembra_tolerance", openvdb::DoubleMetadata(band.tolerance));
  openvdb::FloatGrid::TreeType& tree = grid->tree();
  auto accessor = grid->getAccessor();
  for (std::int64_t lk = 0; lk < band.leaves[2]; ++lk) {
    for (std::int64_t lj = 0; lj < band.leaves[1]; ++lj) {
      for (std::int64_t li = 0; li < band.leaves[0]; ++li) {
        const std::int32_t slot = band.leaf_slot[static_cast<std::size_t>(
            li + band.leaves[0] * (lj + band.leaves[1] * lk))];
        const openvdb::Coord corner(static_cast<int>(li * kLeafSide),
                                    static_cast<int>(lj * kLeafSide),
                                    static_cast<int>(lk * kLeafSide));
        if (slot == NarrowBand::kInsideLeaf) tree.addTile(1, corner, -background, false);
        if (slot < 0) continue;
        for (std::int64_t k = lk * kLeafSide;
             k < std::min((lk + 1) * kLeafSide, band.grid.counts[2]); ++k) {
          for (std::int64_t j = lj * kLeafSide;
               j < std::min((lj + 1) * kLeafSide, band.grid.counts[1]); ++j) {
            for (std::int64_t i = li * kLeafSide;
                 i < std::min((li + 1) * kLeafSide, band.grid.counts[0]); ++i) {
              const float value = band.Value(i, j, k);
              const openvdb::Coord xyz(static_cast<int>(i), static_cast<int>(j),
                                       static_cast<int>(k));
              if (std::fabs(value) < background) {
                accessor.setValueOn(xyz, value);
              } else {
                accessor.setValueOff(xyz, value);
              }
            }
          }
        }
      }
    }
  }
  // Leaves with nothing active become tiles, as level set tools leave them.
  openvdb::tools::pruneLevelSet(tree);
  return grid;
}

}  // namespace

bool VdbWriterAvailable() { return true; }

void WriteLevelSetVdb(const distance::NarrowBand& band, AtomicOutputFile& output,
                      const std::string& grid_name) {
  if (output.WritesDirectly()) {
    throw UsageError("cannot write " + Quoted(output.TargetPath()) +
                     ": an OpenVDB file must be a regular file (it is written with seeks)");
  }
  openvdb::initialize();
  try {
    openvdb::io::File file(output.TemporaryPath());
    file.write({LevelSetGrid(band, grid_name)});
    file.close();
  } catch (const openvdb::Exception& error) {
    throw UsageError("cannot write " + Quoted(output.TargetPath()) + ": " + error.what());
  }
  output.Commit();
}

#else

bool VdbWriterAvailable() { return false; }

void WriteLevelSetVdb(const distance::NarrowBand&, AtomicOutputFile& output, const std::string&) {
  throw UsageError("cannot write " + Quoted(output.TargetPath()) +
                   ": this build has no OpenVDB (install libopenvdb-dev and rebuild)");
}

#endif

void WriteLevelSetVdbFile(const distance::NarrowBand& band, const std::string& path,
                          const std::string& grid_name) {
  if (!VdbWriterAvailable()) {
    throw UsageError("cannot write " + Quoted(path) +
                     ": this build has no OpenVDB (install libopenvdb-dev and rebuild)");
  }
  AtomicOutputFile output(path);
  WriteLevelSetVdb(band, output, grid_name);
}

}  // namespace zembra::toolkit
