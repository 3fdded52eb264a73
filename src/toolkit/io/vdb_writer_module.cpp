// The VDB writer module (libzembra_vdb_writer.so): the one object that links
// OpenVDB, loaded by io/vdb_writer.cpp only when a level set is written.
// A FloatGrid of class level set, its transform taking index (i, j, k) to
// the band's grid point, its background the band's half-width, active
// voxels inside the band and inactive ones at ∓background beyond it (inside
// negative), as OpenVDB's own level set tools write them. No exception
// leaves the module: each becomes the call's one-line reason.
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Prune.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>

#include "toolkit/io/vdb_writer_interface.h"

namespace {

openvdb::FloatGrid::Ptr LevelSetGrid(const ZembraVdbBand& band, const char* grid_name) {
  const auto background = static_cast<float>(band.background);
  openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(background);
  auto transform = openvdb::math::Transform::createLinearTransform(band.spacing);
  transform->postTranslate(openvdb::Vec3d(band.origin[0], band.origin[1], band.origin[2]));
  grid->setTransform(transform);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  grid->setName(grid_name);
  grid->insertMeta("zembra_tolerance", openvdb::DoubleMetadata(band.tolerance));
  openvdb::FloatGrid::TreeType& tree = grid->tree();
  auto accessor = grid->getAccessor();
  const std::int64_t side = band.leaf_side;
  for (std::int64_t lk = 0; lk < band.leaves[2]; ++lk) {
    for (std::int64_t lj = 0; lj < band.leaves[1]; ++lj) {
      for (std::int64_t li = 0; li < band.leaves[0]; ++li) {
        const std::int32_t kind = band.leaf_kind[li + band.leaves[0] * (lj + band.leaves[1] * lk)];
        const openvdb::Coord corner(static_cast<int>(li * side), static_cast<int>(lj * side),
                                    static_cast<int>(lk * side));
        if (kind == ZEMBRA_VDB_INSIDE_LEAF) tree.addTile(1, corner, -background, false);
        if (kind < 0) continue;
        for (std::int64_t k = lk * side; k < std::min((lk + 1) * side, band.counts[2]); ++k) {
          for (std::int64_t j = lj * side; j < std::min((lj + 1) * side, band.counts[1]); ++j) {
            for (std::int64_t i = li * side; i < std::min((li + 1) * side, band.counts[0]); ++i) {
              const float value = band.value(band.context, i, j, k);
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

int Refuse(char* message, std::size_t message_size, const char* reason) {
  if (message_size > 0) std::snprintf(message, message_size, "%s", reason);
  return 1;
}

int WriteLevelSet(const ZembraVdbBand* band, const char* path, const char* grid_name, char* message,
                  std::size_t message_size) {
  // A band leaf is one OpenVDB leaf node, so that a leaf inside is one tile.
  if (band->leaf_side != openvdb::FloatTree::LeafNodeType::DIM) {
    return Refuse(message, message_size, "the band's leaves are not OpenVDB's leaf nodes");
  }
  try {
    openvdb::initialize();
    openvdb::io::File file(path);
    file.write({LevelSetGrid(*band, grid_name)});
    file.close();
    return 0;
  } catch (const std::bad_alloc&) {
    return Refuse(message, message_size, "out of memory while writing the OpenVDB file");
  } catch (const std::exception& error) {
    return Refuse(message, message_size, error.what());
  } catch (...) {
    return Refuse(message, message_size, "OpenVDB failed for an unknown reason");
  }
}

constexpr ZembraVdbWriter kWriter = {ZEMBRA_VDB_WRITER_INTERFACE_VERSION, WriteLevelSet};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZembraVdbWriter*
zembra_vdb_writer_interface() {
  return &kWriter;
}
