// The zembra command line, run in-process (RunCommandLine, as main does)
// with argument vectors built from the input: commands, options, shape
// names, numbers, file names and raw strings, in any order. Every run must
// end with exit status 0, 1 or 2, with no crash or sanitizer report, and
// leave no descriptor open and no file but those its arguments name; a run
// that ends with 2 (bad input) must leave the folder as it found it and say
// why in one error line on stderr, the last, every line starting with
// "zembra: ". Anything else traps.
//
// What keeps a run harmless: the command works in a temporary folder of its
// own (its working folder while the run lasts) and no argument holds a '/',
// so every file it can name is in that folder (the toolkit turns a bare
// --library name into ./NAME; the folder holds a copy of the library as
// lib.so). The options that set the amount of work (--resolution, --size,
// --frames, --threads) take their values from short lists of small or
// refused ones, and are added where missing; most runs get a --box too,
// since seeking a default box is the one slow step left. Before a run the
// command's own parser reads the arguments as the command will, and each
// of those options must be given from its list (a --box too where one is
// due), whatever form the input spelled it in, or the run is not made: so
// no run is long, every run takes well under a second. Standard output goes
// to /dev/null or /dev/full; the command's stderr (the C stream) to a
// file, checked after each run, while sanitizer and libFuzzer reports
// still reach the real stderr. ZEMBRA_FUZZ_SHOW=1 prints each argument
// vector and what the command said.
#include <dlfcn.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "fuzz_input.h"

#ifndef ZEMBRA_LIBRARY_PATH
#error "ZEMBRA_LIBRARY_PATH must name the built libzembra"
#endif

namespace zembra::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr int kMostArguments = 24;
constexpr std::size_t kLongestRaw = 300;

const char* const kCommands[] = {"list",    "eval",  "mesh", "render", "slice",
                                 "animate", "bogus", "help", ""};
const char* const kOptions[] = {
    "-h",         "--help",      "-p",           "--parameters", "--library",    "--box",
    "--threads",  "-o",          "--output",     "--format",     "--resolution", "--prune-block",
    "--size",     "--view",      "--projection", "--background", "--axis",       "--at",
    "--colorbar", "--colourbar", "--frames",     "--fps",        "--hex",        "--",
    "-",          "--version",   "-ho",          "--help-all"};
const char* const kShapes[] = {"oct",    "robot",    "rob_let", "nihon",    "cl",    "cn",
                               "cr",     "nl",       "nr",      "rl",       "meta4", "FOct",
                               "FMeta4", "fmeta2cr", "OCT",     "FRob_let", "octo",  "Meta4"};
const char* const kWords[] = {"out.stl",     "out.ply",     "out.obj",
                              "out.png",     "out.gif",     "OUT.STL",
                              "out.Png",     "-",           ".",
                              "..",          "lib.so",      "out",
                              "out.",        ".stl",        "stl",
                              "ply",         "obj",         "gif",
                              "png",         "iso",         "front",
                              "back",        "side",        "left",
                              "top",         "bottom",      "30,45",
                              "-90,90",      "nan,0",       "1e308,0",
                              "0,",          "perspective", "orthographic",
                              "transparent", "white",       "black",
                              "#ff8000",     "#ff80",       "#gggggg",
                              "x",           "y",           "z",
                              "w",           "nan",         "-nan",
                              "inf",         "-inf",        "0x1p-1074",
                              "1e-12",       "-1e-12",      "0.5",
                              "1e154",       "-1e308",      "4294967304"};

// The options that set the amount of work, with the values they may take:
// small ones, and ones the command refuses (out of range, malformed).
struct CappedOption {
  const char* name;
  std::vector<const char*> values;
  const char* missing;  // added when the command takes it and it is absent
};

const CappedOption kCapped[] = {
    {"--resolution",
     {"1", "2", "3", "5", "8", "12", "16", "0x10", "030", "+8", " 8", "8 ", "0", "-1",
      "-2147483648", "2147483648", "1e3", "x", ""},
     "8"},
    {"--size",
     {"1x1", "8x8", "16x12", "24x24", "3x17", "0010x8", "0x8", "8x0", "4294967304x8", "8x", "x",
      "32769x1", "-1x1", "1e1x1", ""},
     "12x12"},
    {"--frames", {"1", "2", "3", "0", "-1", "2147483648", "x", ""}, "2"},
    {"--threads", {"1", "2", "3", "0", "-1", "100000", "2147483648", "x", ""}, "1"},
};

// The commands, their options, settings and checks, as the command parses with them.
void AddCommands(CLI::App& app) {
  app.require_subcommand(1);
  cli::AddListCommand(app);
  cli::AddEvalCommand(app);
  cli::AddMeshCommand(app);
  cli::AddRenderCommand(app);
  cli::AddSliceCommand(app);
  cli::AddAnimateCommand(app);
}

// The option of that name that the command takes, if it names one.
const CLI::Option* OptionOf(const std::string& command, const char* name) {
  static const CLI::App& app = *[] {
    auto* made = new CLI::App;
    AddCommands(*made);
    return made;
  }();
  const auto named =
      app.get_subcommands([&](const CLI::App* each) { return each->get_name() == command; });
  return named.empty() ? nullptr : named.front()->get_option_no_throw(name);
}

std::string NumberText(FuzzedDataProvider& input) {
  const double value = ConsumeDouble(input);
  char text[64];
  static const char* const kFormats[] = {"%.17g", "%a", "%g"};
  std::snprintf(text, sizeof text, input.PickValueInArray(kFormats), value);
  return text;
}

std::string ConsumeToken(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return input.PickValueInArray(kCommands);
    case 1:
      return input.PickValueInArray(kOptions);
    case 2:
      return input.PickValueInArray(kShapes);
    case 3:
      return input.PickValueInArray(kWords);
    case 4:
      return NumberText(input);
    case 5:
      return std::to_string(input.ConsumeIntegralInRange(-4, 64));
    case 6: {  // an option and its value in one: --at=0.5
      const std::string option = input.PickValueInArray(kOptions);
      return option + "=" + input.PickValueInArray(kWords);
    }
    default:
      return input.ConsumeRandomLengthString(kLongestRaw);
  }
}

// Appends `token`, made harmless: no '/', and a capped option's value (the
// next argument, or the part after '=') taken from its list.
void Append(std::vector<std::string>& arguments, std::string token, FuzzedDataProvider& input) {
  // The command gets each argument as a C string: it ends at a NUL.
  token.resize(std::strlen(token.c_str()));
  for (char& c : token) {
    if (c == '/') c = '_';
  }
  for (const CappedOption& capped : kCapped) {
    const std::string name = capped.name;
    if (token == name) {
      arguments.push_back(token);
      arguments.push_back(
          capped.values[input.ConsumeIntegralInRange<std::size_t>(0, capped.values.size() - 1)]);
      return;
    }
    if (token.rfind(name + "=", 0) == 0) {
      arguments.push_back(
          name + "=" +
          capped.values[input.ConsumeIntegralInRange<std::size_t>(0, capped.values.size() - 1)]);
      return;
    }
  }
  arguments.push_back(std::move(token));
}

// Whether an option of that name comes before any "--" (after it, it is a positional).
bool Names(const std::vector<std::string>& arguments, const std::string& option) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (argument == option || argument.rfind(option + "=", 0) == 0) return true;
  }
  return false;
}

// The first argument that is not an option names the command.
std::string CommandOf(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].empty() || arguments[i][0] != '-') return arguments[i];
  }
  return "";
}

// Boxes for the runs that do not seek a default box: the figures, a corner
// of them, Oct's detached bar, a box a few millionths across.
const char* const kBoxes[][6] = {
    {"-1.3", "-1.3", "-1.3", "1.3", "1.3", "1.3"},
    {"0", "0", "0", "0.6", "0.6", "0.6"},
    {"-1", "-4.6", "-0.5", "1", "-3.4", "0.5"},
    {"0.374999", "-0.100001", "-1e-6", "0.375001", "-0.099999", "1e-6"},
};

// The capped options a command takes and was not given, with small values,
// and, unless the run may seek a default box, a box, all before any "--"
// (after it they would be positionals).
void AddMissing(std::vector<std::string>& arguments, bool default_box, FuzzedDataProvider& input) {
  const std::string command = CommandOf(arguments);
  std::size_t at = arguments.size();
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--") {
      at = i;
      break;
    }
  }
  for (const CappedOption& capped : kCapped) {
    if (OptionOf(command, capped.name) != nullptr && !Names(arguments, capped.name)) {
      arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(at),
                       {capped.name, capped.missing});
    }
  }
  if (OptionOf(command, "--box") != nullptr && !default_box && !Names(arguments, "--box")) {
    const auto& box = kBoxes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kBoxes) - 1)];
    arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(at), "--box");
    arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1, box, box + 6);
  }
}

// Whether a run would be small, as the command's own parser reads the
// arguments (in any form it takes: --opt=value, repeats, bundled flags, a
// raw string that spells an option, an argument cut short by a NUL): no
// command runs, or the one that does takes each capped option it has from
// its list, and a --box unless the run may seek a default box. Not list,
// which seeks eleven default boxes (over a second here): the tests run it,
// this harness only its help and its bad arguments. What the caps miss
// shows here: an option's value taking the name of a capped option after
// it, say.
bool Small(const std::vector<std::string>& arguments, bool default_box) {
  // The parse stops where the callbacks would start: the parsed command is the one that runs.
  struct Parsed {};
  struct ParseOnly : CLI::App {
    void pre_callback() override { throw Parsed{}; }
  } app;
  AddCommands(app);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const Parsed&) {
  } catch (const std::exception&) {
    return true;  // refused, or help: no command runs
  }
  const std::vector<CLI::App*> commands = app.get_subcommands();
  if (commands.empty()) return true;
  const CLI::App& runs = *commands.front();
  if (runs.get_name() == "list") return false;
  for (const CappedOption& capped : kCapped) {
    const CLI::Option* option = runs.get_option_no_throw(capped.name);
    if (option == nullptr) continue;
    if (option->count() == 0) return false;
    for (const std::string& value : option->results()) {
      if (std::find(capped.values.begin(), capped.values.end(), value) == capped.values.end()) {
        return false;
      }
    }
  }
  const CLI::Option* box = runs.get_option_no_throw("--box");
  return box == nullptr || box->count() > 0 || default_box;
}

// The folder the command works in, and the library it may load from there.
struct Workspace {
  fs::path root;
  fs::path folder;
  ino_t library_inode = 0;      // of the one copy of the library
  std::FILE* errors = nullptr;  // the command's stderr
  int home = -1;                // the fuzzer's own working folder, for its corpus and artifacts
  int null_output = -1, full_output = -1;
  bool show = false;
  bool every_input_runs = false;  // an input left unrun is a fault (the seeds are there to run)
};

// Made once and never destroyed, so that the cleanup at exit can still read it.
Workspace& TheWorkspace() {
  static Workspace& workspace = *[] {
    auto* made_once = new Workspace;
    Workspace& made = *made_once;
    std::string pattern = (fs::temp_directory_path() / "zembra-cli-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    made.root = pattern;
    made.folder = made.root / "work";
    fs::create_directory(made.folder);
    made.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    made.errors = std::fopen((made.root / "stderr.txt").c_str(), "w+");
    made.null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    made.full_output = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (made.errors == nullptr || made.home < 0 || made.null_output < 0 || made.full_output < 0) {
      std::abort();
    }
    // The library's one copy stays loaded here for good: it carries
    // coverage counters that libFuzzer keeps reading, so the command's
    // dlclose must never unmap it (dlopen finds it loaded by its inode, and
    // only counts). Runs get it as a hard link, lib.so: a run that replaces
    // lib.so replaces the link, never the copy (outputs are renamed in).
    const fs::path library = made.root / "library.so";
    fs::copy_file(ZEMBRA_LIBRARY_PATH, library);
    struct stat status {};
    if (dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr ||
        lstat(library.c_str(), &status) != 0) {
      std::abort();
    }
    made.library_inode = status.st_ino;
    // Reports keep the real stderr, whatever the command's stream is.
    const int reports = dup(STDERR_FILENO);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reports)));
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(TheWorkspace().root, ignored);
    });
    const auto on = [](const char* name) {
      const char* value = std::getenv(name);
      return value != nullptr && std::strcmp(value, "1") == 0;
    };
    made.show = on("ZEMBRA_FUZZ_SHOW");
    made.every_input_runs = on("ZEMBRA_FUZZ_EVERY_INPUT_RUNS");
    return made_once;
  }();
  return workspace;
}

// What a failed run must not change: each entry's inode, size, time and mode.
using Entry = std::tuple<std::uintmax_t, std::uintmax_t, std::int64_t, unsigned>;

std::map<std::string, Entry> Snapshot(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
    struct stat status {};
    if (lstat(item.path().c_str(), &status) != 0) continue;
    entries[item.path().filename().string()] = {
        status.st_ino, static_cast<std::uintmax_t>(status.st_size),
        status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec, status.st_mode};
  }
  return entries;
}

int OpenDescriptors() {
  int count = 0;
  for (auto item = fs::directory_iterator("/proc/self/fd"); item != fs::directory_iterator();
       ++item) {
    ++count;
  }
  return count;
}

// The library back in the folder when a run has replaced it, and an
// emptied folder when the runs have filled it.
void Prepare(const Workspace& workspace) {
  const fs::path library = workspace.folder / "lib.so";
  struct stat status {};
  if (lstat(library.c_str(), &status) != 0 || status.st_ino != workspace.library_inode) {
    std::error_code ignored;
    fs::remove_all(library, ignored);
    fs::create_hard_link(workspace.root / "library.so", library);
  }
  if (std::distance(fs::directory_iterator(workspace.folder), fs::directory_iterator()) > 16) {
    for (const auto& item : fs::directory_iterator(workspace.folder)) {
      if (item.path().filename() != "lib.so") fs::remove_all(item.path());
    }
  }
}

std::string Said(std::FILE* stream) {
  std::fflush(stream);
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

// The text without the progress display a terminal gets ("\r...\x1b[K").
std::string WithoutProgress(const std::string& text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = text.find('\r', at);
    if (start == std::string::npos) {
      kept.append(text, at, std::string::npos);
      break;
    }
    kept.append(text, at, start - at);
    const std::size_t end = text.find("\x1b[K", start);
    at = end == std::string::npos ? text.size() : end + 3;
  }
  return kept;
}

// Bad input is said once, last: one "zembra: error: " line, after any warnings.
bool OneErrorLast(const std::string& said) {
  const std::string text = WithoutProgress(said);
  const char* const error = "zembra: error: ";
  std::size_t errors = 0, last = 0;
  for (std::size_t at = 0; at < text.size();) {
    errors += text.compare(at, 15, error) == 0 ? 1 : 0;
    last = at;
    const std::size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return errors == 1 && text.compare(last, 15, error) == 0;
}

bool EveryLineOurs(const std::string& said) {
  const std::string text = WithoutProgress(said);
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 8, "zembra: ") != 0) return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    at = end + 1;
  }
  return true;
}

[[noreturn]] void Fault(const std::vector<std::string>& arguments, int status,
                        const std::string& said, const char* what) {
  std::fprintf(stderr, "command_line_fuzzer: %s (exit status %d)\n  arguments:", what, status);
  for (const std::string& argument : arguments) std::fprintf(stderr, " '%s'", argument.c_str());
  std::fprintf(stderr, "\n  stderr: %s\n", said.c_str());
  __builtin_trap();
}

}  // namespace
}  // namespace zembra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembra::fuzz;
  Workspace& workspace = TheWorkspace();
  FuzzedDataProvider input(data, size);
  const bool full_output = input.ConsumeIntegralInRange(0, 7) == 0;
  // Seeking default boxes (list, a shape without --box) is a hundred times
  // slower under the sanitizers than the rest: one input in eight does.
  const bool default_boxes = input.ConsumeIntegralInRange(0, 7) == 0;
  std::vector<std::string> arguments = {"zembra"};
  const int count = input.ConsumeIntegralInRange(0, kMostArguments);
  for (int i = 0; i < count; ++i) Append(arguments, ConsumeToken(input), input);
  AddMissing(arguments, default_boxes, input);
  // Each run must be small, whatever the input spells; what is not, the
  // harness leaves unrun (and out of the corpus) rather than time out on a
  // slow machine.
  if (!Small(arguments, default_boxes)) {
    if (workspace.show || workspace.every_input_runs) {
      for (const std::string& argument : arguments) std::fprintf(stderr, "'%s' ", argument.c_str());
      std::fprintf(stderr, "-> not run: list, or work the caps do not bound\n");
    }
    if (workspace.every_input_runs) __builtin_trap();
    return -1;
  }

  Prepare(workspace);
  const auto before = Snapshot(workspace.folder);
  const int descriptors = OpenDescriptors();
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  const int saved_output = dup(STDOUT_FILENO);
  dup2(full_output ? workspace.full_output : workspace.null_output, STDOUT_FILENO);
  std::FILE* saved_errors = stderr;
  if (ftruncate(fileno(workspace.errors), 0) != 0) std::abort();
  std::rewind(workspace.errors);
  stderr = workspace.errors;  // glibc's stderr is a plain variable
  std::filesystem::current_path(workspace.folder);
  const int status = zembra::cli::RunCommandLine(static_cast<int>(arguments.size()), argv.data());
  if (fchdir(workspace.home) != 0) std::abort();
  stderr = saved_errors;
  std::fflush(stdout);
  std::clearerr(stdout);
  dup2(saved_output, STDOUT_FILENO);
  close(saved_output);
  const std::string said = Said(workspace.errors);

  if (workspace.show) {
    for (const std::string& argument : arguments) std::fprintf(stderr, "'%s' ", argument.c_str());
    std::fprintf(stderr, "-> %d\n%s", status, said.c_str());
  }
  if (status < 0 || status > 2) Fault(arguments, status, said, "exit status not 0, 1 or 2");
  if (OpenDescriptors() != descriptors) Fault(arguments, status, said, "a descriptor left open");
  // Whatever is new in the folder is a file the arguments named: no
  // temporary file (whatever its name) is left behind.
  const auto after = Snapshot(workspace.folder);
  for (const auto& item : after) {
    const auto old = before.find(item.first);
    if (old != before.end() && old->second == item.second) continue;
    if (std::none_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
          return argument.find(item.first) != std::string::npos;
        })) {
      Fault(arguments, status, said, "a file left behind that no argument names");
    }
  }
  if (status == 2) {
    if (after != before) Fault(arguments, status, said, "bad input changed the folder");
    if (!EveryLineOurs(said) || !OneErrorLast(said)) {
      Fault(arguments, status, said, "bad input not said in one error line of zembra's own");
    }
  }
  return 0;
}
