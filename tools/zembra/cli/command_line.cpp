#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "toolkit/core/error.h"

namespace zembra::cli {

namespace {

// A message as one line: control characters (a newline in a path, say) escaped.
std::string OneLine(const std::string& message) {
  std::string line;
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      line += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, c == '\n' ? "\\n" : "\\x%02x", byte);
      line += escaped;
    }
  }
  return line;
}

// The toolkit's message in the command's words: what it asks for, given
// with the command's option.
std::string InCommandWords(const toolkit::UsageError& error) {
  switch (error.AsksFor()) {
    case toolkit::Setting::kParameters:
      return std::string(error.what()) + " with -p";
    case toolkit::Setting::kBox:
      return std::string(error.what()) + " with --box";
    case toolkit::Setting::kFormat:
      return std::string(error.what()) + " with --format";
    case toolkit::Setting::kNone:
      break;
  }
  return error.what();
}

// The first argument that is not an option names the command; CLI11 would
// only say that a command is required when it names none it knows.
const char* UnknownCommand(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    const auto known = app.get_subcommands(
        [&](const CLI::App* command) { return command->get_name() == argv[i]; });
    return known.empty() ? argv[i] : nullptr;
  }
  return nullptr;
}

int Run(int argc, char** argv) {
  using toolkit::Quoted;
  using toolkit::UsageError;
  CLI::App app("zembra: the library's exact shape fields as values, meshes and pictures", "zembra");
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  zembra list\n"
      "  zembra eval robot 0 0 0.45 --hex\n"
      "  zembra mesh cr -p 0.5 -o half.ply\n"
      "  zembra vdb robot -o robot.vdb --voxel 0.01 --band 3\n"
      "Run zembra COMMAND --help for a command's options.");
  AddListCommand(app);
  AddEvalCommand(app);
  AddMeshCommand(app);
  AddRenderCommand(app);
  AddSliceCommand(app);
  AddAnimateCommand(app);
  AddVdbCommand(app);
  if (const char* unknown = UnknownCommand(app, argc, argv)) {
    std::fprintf(stderr,
                 "zembra: error: unknown command %s (list, eval, mesh, render, slice, animate or vdb; "
                 "see zembra --help)\n",
                 OneLine(Quoted(unknown)).c_str());
    return kUsageErrorExitStatus;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "zembra: error: %s (see zembra --help)\n", OneLine(error.what()).c_str());
    return kUsageErrorExitStatus;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "zembra: error: %s\n", OneLine(InCommandWords(error)).c_str());
    return kUsageErrorExitStatus;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zembra: internal error: %s\n", OneLine(error.what()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  int status = Run(argc, argv);
  // Whatever went to standard output must have been written.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zembra: error: cannot write standard output: %s\n", std::strerror(errno));
    std::clearerr(stdout);
    if (status == 0) status = 1;
  }
  // So must the summary line, when it went to stderr (with -o -): there is
  // nowhere left to say so, but the status does.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) {
    std::clearerr(stderr);
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace zembra::cli
