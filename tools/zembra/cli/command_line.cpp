#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/help_format.h"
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

// The first argument that is not an option names the command, or none.
const char* CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return argv[i];
  }
  return nullptr;
}

bool IsCommand(const CLI::App& app, const std::string& word) {
  return !app.get_subcommands([&](const CLI::App* command) { return command->get_name() == word; })
              .empty();
}

// Where a command-line mistake is explained: the command's own help.
std::string HelpHint(const CLI::App& app, const char* word) {
  const bool known = word != nullptr && IsCommand(app, word);
  return std::string("run 'zembra ") + (known ? std::string(word) + " " : "") + "--help'";
}

// CLI11's message, but arguments not expected are listed in the order
// given (CLI11 lists them last first).
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) return error.what();
  const std::vector<std::string> extras = app.remaining(true);
  std::string text = extras.size() == 1 ? "The following argument was not expected:"
                                        : "The following arguments were not expected:";
  for (const std::string& extra : extras) text += " " + extra;
  return text;
}

int Run(int argc, char** argv) {
  using toolkit::Quoted;
  using toolkit::UsageError;
  CLI::App app("zembra: the library's exact shape fields as values, meshes and pictures", "zembra");
  app.formatter(std::make_shared<PlainHelpFormatter>());
  app.set_version_flag("--version", "zembra " ZEMBRA_VERSION, "print the version and exit");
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
  const char* command = CommandWord(argc, argv);
  if (command != nullptr && !IsCommand(app, command)) {
    std::fprintf(stderr,
                 "zembra: error: unknown command %s (list, eval, mesh, render, slice, animate or vdb; "
                 "run 'zembra --help')\n",
                 OneLine(Quoted(command)).c_str());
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
    std::fprintf(stderr, "zembra: error: %s (%s)\n", OneLine(ParseErrorText(app, error)).c_str(),
                 HelpHint(app, command).c_str());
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
