// The batch library's machine code, read back with objdump: each kernel was
// compiled for its own vector width, and no instruction anywhere fuses a
// product with a sum (each must round on its own). This also covers the
// AVX-512 kernel on machines that cannot run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace {

// Every instruction's mnemonic in the library, with " ymm" or " zmm" added
// when it works on 256- or 512-bit registers, and how often it occurs.
std::map<std::string, int> Mnemonics(const std::string& library) {
  const std::string command = "objdump -d --no-show-raw-insn '" + library + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::map<std::string, int> counts;
  if (!pipe) return counts;
  const std::regex instruction(R"(^\s+[0-9a-f]+:\s+([a-z0-9]+))");
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::cmatch match;
    if (!std::regex_search(line, match, instruction)) continue;
    const std::string text = line;
    const char* width = text.find("%zmm") != std::string::npos   ? " zmm"
                        : text.find("%ymm") != std::string::npos ? " ymm"
                                                                 : "";
    ++counts[match[1].str() + width];
  }
  return counts;
}

TEST(BatchInstructions, KernelsUseTheirWidthsAndNeverFuse) {
  const std::map<std::string, int> mnemonics = Mnemonics(ZEMBRA_BATCH_LIBRARY_PATH);
  ASSERT_FALSE(mnemonics.empty()) << "objdump gave nothing for " << ZEMBRA_BATCH_LIBRARY_PATH;
  for (const auto& [mnemonic, count] : mnemonics) {
    EXPECT_FALSE(std::regex_search(mnemonic, std::regex("^v?fn?m(add|sub)")))
        << count << " x " << mnemonic;
  }
  // The vector square root at each width: SSE2's sqrtpd, AVX2's on ymm and
  // AVX-512's on zmm registers.
  for (const char* root : {"sqrtpd", "vsqrtpd ymm", "vsqrtpd zmm"}) {
    EXPECT_GT(mnemonics.count(root), 0u) << root;
  }
}

}  // namespace
