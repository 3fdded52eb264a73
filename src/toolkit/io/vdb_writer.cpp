/*
 * Writes a narrow band as an OpenVDB file through a C function table taken from a separately
 * loaded module. The first check finds and opens the module and remembers the outcome, good or
 * bad, for the rest of the process. Writing then wraps the band in a plain C view, has the module
 * fill the output's temporary file, and commits only when it reports success. In a build without
 * OpenVDB the check throws every time, so nothing after it runs.
 */
#include "toolkit/io/vdb_writer.h"

#include "toolkit/core/error.h"

#if defined(ZEMBRA_TOOLKIT_HAS_OPENVDB)
#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <string>

#include "toolkit/io/vdb_writer_interface.h"
#endif

namespace zembra::toolkit {

namespace {

#if defined(ZEMBRA_TOOLKIT_HAS_OPENVDB)

namespace fs = std::filesystem;
using distance::NarrowBand;

// BandView hands leaf_slot to the module unconverted, so both sides must use the same negative
// markers.
static_assert(NarrowBand::kOutsideLeaf == ZEMBRA_VDB_OUTSIDE_LEAF &&
              NarrowBand::kInsideLeaf == ZEMBRA_VDB_INSIDE_LEAF);

// The module's file name, and where an install puts it from the command's folder.
constexpr const char* kModule = ZEMBRA_VDB_WRITER_FILE_NAME;
constexpr const char* kModuleFromBinDir = ZEMBRA_VDB_WRITER_FROM_BINDIR;

// The file this code is linked into (the command, Python's module, a test),
// as the dynamic loader mapped it: the module is looked for beside it only,
// never in the current folder, the environment or anywhere a user names.
std::string LoadingObject() {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&LoadingObject), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    // An empty result stands for failure here and below, where the error_code overload returns an
    // empty path instead of throwing; LoadModule turns it into a message.
    return "";
  }
  // The loader gives the main executable an empty name; shared objects carry their path.
  if (map->l_name[0] != '\0') return map->l_name;
  // The executable: the kernel's name for it (argv[0] is whatever the caller chose).
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).string();
}

// The module's table, or why there is none (the end of a one-line message).
struct LoadedWriter {
  // Null exactly when `problem` says why.
  const ZembraVdbWriter* writer = nullptr;
  std::string problem;
};

LoadedWriter OpenModule(const fs::path& path) {
  // RTLD_NOW makes unresolved symbols fail here, with a reason to report, rather than in the
  // middle of a write; RTLD_LOCAL keeps the module's symbols from serving later lookups by others.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return {nullptr, "cannot load the VDB writer (" + std::string(dlerror()) + ")"};
  }
  const auto entry = reinterpret_cast<ZembraVdbWriterEntry>(dlsym(module, ZEMBRA_VDB_WRITER_ENTRY));
  const ZembraVdbWriter* writer = entry != nullptr ? entry() : nullptr;
  if (writer == nullptr) {
    dlclose(module);
    return {nullptr, path.string() + " is not zembra's VDB writer"};
  }
  if (writer->interface_version != ZEMBRA_VDB_WRITER_INTERFACE_VERSION) {
    // The table lies inside the module, so the number is copied out before dlclose unmaps it.
    // Until the versions match, no other field may be read.
    const std::string found = std::to_string(writer->interface_version);
    dlclose(module);
    return {nullptr, path.string() + " has interface version " + found + ", this zembra needs " +
                         std::to_string(ZEMBRA_VDB_WRITER_INTERFACE_VERSION)};
  }
  // Kept loaded for the rest of the process.
  return {writer, ""};
}

LoadedWriter LoadModule() {
  const std::string object = LoadingObject();
  // A relative path would be resolved against the current folder, so it is refused.
  if (object.empty() || object.front() != '/') {
    return {nullptr,
            std::string("cannot tell where this program lies, to find ") + kModule + " beside it"};
  }
  const fs::path folder = fs::path(object).parent_path();
  const fs::path libdir = (folder / kModuleFromBinDir).lexically_normal();
  // The first candidate that exists decides: if it fails to open or has another version, the
  // second is not tried.
  for (const fs::path& candidate : {folder / kModule, libdir / kModule}) {
    std::error_code error;
    if (fs::exists(candidate, error)) return OpenModule(candidate);
  }
  return {nullptr, std::string("VDB output needs ") + kModule + " beside " + object + " (or in " +
                       libdir.string() + "), which is missing"};
}

// Loaded once, at the first VDB output.
const LoadedWriter& Writer() {
  // A static local is initialised once even with several threads calling. A failure is kept too,
  // so a module installed later is not noticed by a running process.
  static const LoadedWriter writer = LoadModule();
  return writer;
}

// The module's way back to the band's values; `band` is the context set by BandView.
float BandValue(const void* band, std::int64_t i, std::int64_t j, std::int64_t k) {
  return static_cast<const NarrowBand*>(band)->Value(i, j, k);
}

// The view only borrows: its leaf table and context point into `band`, which must outlive it and
// stay unchanged while the module reads.
ZembraVdbBand BandView(const NarrowBand& band) {
  ZembraVdbBand view{};
  view.origin[0] = band.grid.origin.x;
  view.origin[1] = band.grid.origin.y;
  view.origin[2] = band.grid.origin.z;
  view.spacing = band.grid.spacing;
  view.background = band.background;
  view.tolerance = band.tolerance;
  view.leaf_side = distance::kLeafSide;
  for (std::size_t a = 0; a < 3; ++a) {
    view.counts[a] = band.grid.counts[a];
    view.leaves[a] = band.leaves[a];
  }
  view.leaf_kind = band.leaf_slot.data();
  view.context = &band;
  view.value = BandValue;
  return view;
}

#endif

}  // namespace

bool VdbWriterAvailable() {
#if defined(ZEMBRA_TOOLKIT_HAS_OPENVDB)
  return true;
#else
  return false;
#endif
}

void CheckVdbWriter(const std::string& path) {
#if defined(ZEMBRA_TOOLKIT_HAS_OPENVDB)
  const LoadedWriter& loaded = Writer();
  if (loaded.writer == nullptr) {
    throw UsageError("cannot write " + Quoted(path) + ": " + loaded.problem + "; reinstall zembra");
  }
#else
  throw UsageError("cannot write " + Quoted(path) +
                   ": this build has no OpenVDB (install libopenvdb-dev and rebuild)");
#endif
}

void WriteLevelSetVdb(const distance::NarrowBand& band, AtomicOutputFile& output,
                      const std::string& grid_name) {
  if (output.WritesDirectly()) {
    throw UsageError("cannot write " + Quoted(output.TargetPath()) +
                     ": an OpenVDB file must be a regular file (it is written with seeks)");
  }
  // Past this call Writer().writer is not null, which the write below relies on.
  CheckVdbWriter(output.TargetPath());
#if defined(ZEMBRA_TOOLKIT_HAS_OPENVDB)
  const ZembraVdbBand view = BandView(band);
  // Starts as an empty string, so the message below stays well formed even if nothing is put in
  // it.
  char reason[512] = "";
  if (Writer().writer->write_level_set(&view, output.TemporaryPath().c_str(), grid_name.c_str(),
                                       reason, sizeof reason) != 0) {
    throw UsageError("cannot write " + Quoted(output.TargetPath()) + ": " + reason);
  }
  // Reached only after a zero return; any failure above throws with the output uncommitted.
  output.Commit();
#else
  (void)band;
  (void)grid_name;
#endif
}

void WriteLevelSetVdbFile(const distance::NarrowBand& band, const std::string& path,
                          const std::string& grid_name) {
  // Checked before the output is opened, so a missing module is reported without starting a file.
  // The second check inside WriteLevelSetVdb reuses the remembered outcome.
  CheckVdbWriter(path);
  AtomicOutputFile output(path);
  WriteLevelSetVdb(band, output, grid_name);
}

}  // namespace zembra::toolkit
