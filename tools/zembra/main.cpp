// zembra: list, evaluate, mesh and picture the library's shapes (see
// cli/command_line.h for what the exit statuses mean).
#include <csignal>

#include "cli/command_line.h"

int main(int argc, char** argv) {
  // A write past a file size limit (ulimit -f) then fails with EFBIG and is
  // reported, instead of killing the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  return zembra::cli::RunCommandLine(argc, argv);
}
