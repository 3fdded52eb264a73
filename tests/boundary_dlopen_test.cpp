// The library as a host sees it: loaded by path, the eleven exports found by
// name, and nothing else in its dynamic symbol table.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/exports_table.h"
#include "support/vectors.h"

namespace zembra::testing {
namespace {

// Names the ELF file at `path` defines in its dynamic symbol table (functions
// and objects, global or weak), read straight from the file.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A path that cannot be opened leaves `image` empty, so a missing library also ends here rather
  // than giving an empty set of names.
  if (image.size() < sizeof(ElfW(Ehdr))) throw std::runtime_error("not an ELF file: " + path);
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image.data());
  const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(image.data() + header->e_shoff);
  std::set<std::string> names;
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // A symbol's st_name is an offset into a string table, and sh_link holds the section index of
    // the one that belongs to this symbol table.
    const ElfW(Shdr)& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(image.data() + sections[i].sh_offset);
    const std::size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
    // Entry 0 of an ELF symbol table is the reserved null symbol, so names start at 1.
    for (std::size_t k = 1; k < count; ++k) {
      const ElfW(Sym)& symbol = symbols[k];
      // st_info packs both values, binding in the high four bits and type in the low four: 0x12 is
      // binding 1 (STB_GLOBAL) and type 2 (STT_FUNC).
      const int binding = ELF64_ST_BIND(symbol.st_info);
      const int type = ELF64_ST_TYPE(symbol.st_info);
      // Undefined entries are what the library imports; kept, they would be reported as extra
      // exports.
      if (symbol.st_shndx == SHN_UNDEF) continue;
      if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE && type != STT_GNU_IFUNC)
        continue;
      names.insert(image.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves function references at load, so an unresolved one fails here and not in
    // the middle of a test; RTLD_LOCAL keeps the names reachable through the handle alone.
    handle_ = dlopen(ZEMBRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and then the handle is null.
    if (handle_) dlclose(handle_);
  }
  ZembraFieldFunction Find(const char* name) {
    return reinterpret_cast<ZembraFieldFunction>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(LoadedLibrary, FindsAllElevenByNameAndTheyAnswerLikeTheTable) {
  const std::vector<VectorRow> rows = ReadShippedVectors();
  for (const ExportName& entry : kExportNames) {
    const ZembraFieldFunction found = Find(entry.name);
    ASSERT_NE(found, nullptr) << entry.name;
    int checked = 0;
    for (const VectorRow& row : rows) {
      if (row.export_name != entry.name) continue;
      ASSERT_TRUE(Matches(
          row, CallExport(found, entry.parameter_count, row.parameters, row.x, row.y, row.z)))
          << entry.name << ", line " << row.line;
      ++checked;
    }
    // Without this count an export with no rows in the vectors would pass unchecked.
    EXPECT_GT(checked, 0) << entry.name;
  }
}

TEST_F(LoadedLibrary, InternalNamesAreNotFound) {
  for (const char* name :
       {"OctField", "RobotField", "MorphCR", "Morph4", "RIntersect", "_FOct", "FOct@8"}) {
    EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
  }
}

// dlsym can only answer for names it is asked about, so this test lists the file's own symbol
// table to catch exports nobody thought of.
TEST(LibraryFile, ExportsExactlyTheElevenAndNothingElse) {
  std::set<std::string> expected;
  for (const ExportName& entry : kExportNames) expected.insert(entry.name);
  const std::set<std::string> exported = DefinedDynamicSymbols(ZEMBRA_LIBRARY_PATH);
  std::vector<std::string> extra, missing;
  // set_difference needs both ranges sorted, which std::set provides. Exports {A, C} against
  // expected {A, B} give extra {C} and missing {B}.
  std::set_difference(exported.begin(), exported.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), exported.begin(), exported.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(extra.empty()) << "also exported: " << ::testing::PrintToString(extra);
  EXPECT_TRUE(missing.empty()) << "not exported: " << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace zembra::testing
