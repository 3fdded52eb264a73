// The zembra command inside the package: `python -m zembra` and the
// console script run the command's own RunCommandLine, so they parse, check
// and write exactly as the built command does.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "bindings.h"
#include "cli/command_line.h"

namespace zembra::python {

void AddCommandLine(py::module_& module) {
  module.def(
      "run_command_line",
      [](const std::vector<std::string>& arguments) {
        std::vector<std::string> owned = arguments;
        std::vector<char*> argv;
        for (std::string& argument : owned) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The command touches no Python object.
        const py::gil_scoped_release unlocked;
        return cli::RunCommandLine(static_cast<int>(owned.size()), argv.data());
      },
      py::arg("arguments"),
      "Runs the zembra command with these arguments (the first the program's name); "
      "returns its exit status.");
}

}  // namespace zembra::python
