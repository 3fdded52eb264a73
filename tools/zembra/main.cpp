// zembra: list, evaluate, mesh and picture the library's shapes.
//
// Bad input of any kind (unknown shape, wrong parameters, a bad box, an
// unwritable path, a library without the export, ...) ends with one line on
// stderr and exit status 2, and leaves no output file behind.
#include <cstdio>
#include <exception>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "common/usage_error.h"
#include "picture/picture_commands.h"

int main(int argc, char** argv) {
  using namespace zembra::tool;
  CLI::App app("zembra: the library's exact shape fields as values, meshes and pictures", "zembra");
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  zembra list\n"
      "  zembra eval robot 0 0 0.45 --hex\n"
      "  zembra mesh cr -p 0.5 -o half.ply\n"
      "Run zembra COMMAND --help for a command's options.");
  AddListCommand(app);
  AddEvalCommand(app);
  AddMeshCommand(app);
  AddPictureCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "zembra: error: %s (see zembra --help)\n", error.what());
    return kUsageErrorExitStatus;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "zembra: error: %s\n", error.what());
    return kUsageErrorExitStatus;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zembra: internal error: %s\n", error.what());
    return 1;
  }
  return 0;
}
