// Narrow bands as OpenVDB level sets: a FloatGrid of class level set, its
// transform taking index (i, j, k) to the band grid's point (origin plus
// index times the spacing), its background the band's half-width, active
// voxels inside the band and inactive ones at ∓background beyond it (inside
// negative), as OpenVDB's own level set tools write them.
//
// The writing itself is in a module of its own, libzembra_vdb_writer.so,
// the one file that links OpenVDB: binding OpenVDB's symbols costs tens of
// milliseconds, so a program loads it (from its own folder, or the install's
// library folder) only at its first VDB output, and every other start pays
// nothing. Built only where OpenVDB was found (see VdbWriterAvailable).
#pragma once

#include <string>

#include "toolkit/distance/narrow_band.h"
#include "toolkit/io/atomic_output.h"

namespace zembra::toolkit {

/// True when this build writes OpenVDB files (otherwise the writers throw UsageError).
bool VdbWriterAvailable();

/// Loads the writer module (once per process) and throws UsageError, about
/// writing `path`, when there is none: no OpenVDB in this build, or no
/// module of this interface version beside the program.
void CheckVdbWriter(const std::string& path);

/// Writes the band as one level-set grid named `grid_name` into `output`,
/// which must go to a regular file (OpenVDB seeks while writing), and
/// commits it; throws UsageError when it cannot be written.
void WriteLevelSetVdb(const distance::NarrowBand& band, AtomicOutputFile& output,
                      const std::string& grid_name = "surface");

/// The same, to `path`, whole or not at all.
void WriteLevelSetVdbFile(const distance::NarrowBand& band, const std::string& path,
                          const std::string& grid_name = "surface");

}  // namespace zembra::toolkit
