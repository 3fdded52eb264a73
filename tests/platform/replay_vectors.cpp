// Loads the built library as a host does, checks that its eleven exports are
// found by name (and on Windows by ordinal, both giving the same function),
// and replays the shared table through the loaded function pointers, bit for
// bit, once and then from several threads at once. Built for each cross
// target and run under its emulator.
//
// usage: zembra_replay_vectors LIBRARY_PATH TABLE_PATH
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/library_loader.h"
#include "platform/threads.h"
#include "support/exports_table.h"
#include "support/vectors.h"

namespace {

using zembra::platform::LibraryHandle;
using zembra::testing::kExportNames;

constexpr int kExportCount = sizeof(kExportNames) / sizeof(kExportNames[0]);

// Finds every export by name (and by ordinal, where the platform numbers
// them) into `functions`, in ordinal order. Returns the number of problems.
int FindExports(LibraryHandle library, ZembraFieldFunction (&functions)[kExportCount]) {
  int problems = 0;
  for (int i = 0; i < kExportCount; ++i) {
    const char* name = kExportNames[i].name;
    const int ordinal = i + 1;
    functions[i] = zembra::platform::FindByName(library, name);
    if (functions[i] == nullptr) {
      std::printf("export %s not found by name\n", name);
      ++problems;
      continue;
    }
    if (!zembra::platform::kHasOrdinals) continue;
    const ZembraFieldFunction by_ordinal = zembra::platform::FindByOrdinal(library, ordinal);
    if (by_ordinal != functions[i]) {
      std::printf("ordinal %d does not give %s\n", ordinal, name);
      ++problems;
    }
  }
  if (zembra::platform::kHasOrdinals &&
      zembra::platform::FindByOrdinal(library, kExportCount + 1) != nullptr) {
    std::printf("ordinal %d exists; expected exactly %d exports\n", kExportCount + 1, kExportCount);
    ++problems;
  }
  return problems;
}

// Replays every row; returns the number of rows that failed.
int Replay(const std::vector<zembra::testing::VectorRow>& rows,
           const ZembraFieldFunction (&functions)[kExportCount]) {
  using namespace zembra::testing;
  int failed = 0;
  for (const VectorRow& row : rows) {
    int index = 0;
    while (index < kExportCount && row.export_name != kExportNames[index].name) ++index;
    if (index == kExportCount) {
      std::printf("line %d: unknown export %s\n", row.line, row.export_name.c_str());
      ++failed;
      continue;
    }
    const double actual = CallExport(functions[index], kExportNames[index].parameter_count,
                                     row.parameters, row.x, row.y, row.z);
    if (Matches(row, actual)) continue;
    if (++failed <= 20) {
      std::printf("line %d: %s(%s, %s, %s; %s, %s) = %s, expected %s\n", row.line,
                  row.export_name.c_str(), Hex(row.x).c_str(), Hex(row.y).c_str(),
                  Hex(row.z).c_str(), Hex(row.parameters[0]).c_str(),
                  Hex(row.parameters[1]).c_str(), Hex(actual).c_str(),
                  row.expected_nan ? "nan" : Hex(row.expected).c_str());
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY_PATH TABLE_PATH\n", argv[0]);
    return 2;
  }
  const LibraryHandle library = zembra::platform::OpenLibrary(argv[1]);
  if (library == nullptr) {
    std::printf("cannot load %s: %s\n", argv[1], zembra::platform::LoadError().c_str());
    return 1;
  }
  ZembraFieldFunction functions[kExportCount];
  if (FindExports(library, functions) != 0) return 1;
  std::printf("%d exports found%s\n", kExportCount,
              zembra::platform::kHasOrdinals ? " by name and by ordinal" : " by name");

  std::vector<zembra::testing::VectorRow> rows;
  try {
    rows = zembra::testing::ReadVectors(argv[2]);
  } catch (const std::exception& error) {
    std::printf("%s\n", error.what());
    return 1;
  }
  if (rows.empty()) {
    std::printf("no rows in %s\n", argv[2]);
    return 1;
  }
  int failed = Replay(rows, functions);
  // The same table from several threads at once: the exports keep no state,
  // so every thread sees the same bits (and the library's thread callbacks
  // run as the threads start and end).
  constexpr int kThreads = 8;
  int thread_failures[kThreads] = {};
  auto replay_on_thread = [&](int index) { thread_failures[index] = Replay(rows, functions); };
  if (!zembra::platform::RunOnThreads(kThreads, replay_on_thread)) {
    std::printf("could not start %d threads\n", kThreads);
    return 1;
  }
  for (const int thread_failed : thread_failures) failed += thread_failed;
  const int calls = static_cast<int>(rows.size()) * (1 + kThreads);
  std::printf("the table once, then from %d threads at once\n", kThreads);
  // Unloading runs the library's detach callback, which must accept it.
  if (!zembra::platform::CloseLibrary(library)) {
    std::printf("cannot unload %s\n", argv[1]);
    return 1;
  }
  std::printf("%d passed, %d failed\n", calls - failed, failed);
  return failed == 0 ? 0 : 1;
}
