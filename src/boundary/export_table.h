// The eleven exports: ordinal, name and parameter count, once. The exports'
// field table, the batch library and the toolkit's shape registry read this
// table; the Windows module-definition file and the tests' table of expected
// results are written out independently and checked against the built
// library.
#pragma once

#include <array>
#include <string_view>

namespace zembra {

/// The eleven exports, numbered by their ordinals.
enum class ExportId : int {
  kMeta2CL = 1,
  kMeta2CN = 2,
  kMeta2CR = 3,
  kMeta2NL = 4,
  kMeta2NR = 5,
  kMeta2RL = 6,
  kMeta4 = 7,
  kNihon = 8,
  kOct = 9,
  kRobLet = 10,
  kRobot = 11,
};

/// One export: its ordinal, its exported name and how many doubles it reads
/// through the host's parameters.
struct ExportEntry {
  ExportId id;
  std::string_view name;
  int parameter_count;
};

/// The exports in ordinal order, which is the ascending byte order of their names.
inline constexpr std::array<ExportEntry, 11> kExportTable = {{
    {ExportId::kMeta2CL, "FMeta2CL", 1},
    {ExportId::kMeta2CN, "FMeta2CN", 1},
    {ExportId::kMeta2CR, "FMeta2CR", 1},
    {ExportId::kMeta2NL, "FMeta2NL", 1},
    {ExportId::kMeta2NR, "FMeta2NR", 1},
    {ExportId::kMeta2RL, "FMeta2RL", 1},
    {ExportId::kMeta4, "FMeta4", 2},
    {ExportId::kNihon, "FNihon", 0},
    {ExportId::kOct, "FOct", 0},
    {ExportId::kRobLet, "FRob_let", 0},
    {ExportId::kRobot, "FRobot", 0},
}};

/// The table's entry for an export.
constexpr const ExportEntry& ExportEntryOf(ExportId id) {
  return kExportTable[static_cast<std::size_t>(id) - 1];
}

/// The export with this exact name, or nullptr.
constexpr const ExportEntry* FindExportByName(std::string_view name) {
  for (const ExportEntry& entry : kExportTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

namespace export_table_checks {
constexpr bool OrdinalsCountFromOne() {
  for (std::size_t i = 0; i < kExportTable.size(); ++i) {
    if (static_cast<std::size_t>(kExportTable[i].id) != i + 1) return false;
  }
  return true;
}
constexpr bool NamesAscendInByteOrder() {
  for (std::size_t i = 1; i < kExportTable.size(); ++i) {
    if (!(kExportTable[i - 1].name < kExportTable[i].name)) return false;
  }
  return true;
}
static_assert(OrdinalsCountFromOne(), "entry i of the table has ordinal i + 1");
static_assert(NamesAscendInByteOrder(), "ordinals follow the names' byte order");
}  // namespace export_table_checks

}  // namespace zembra
