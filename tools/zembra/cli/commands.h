// The tool's own subcommands; each adds itself to the app with its options,
// help text, examples and the callback that runs it.
#pragma once

#include <CLI/CLI.hpp>

namespace zembra::tool {

/// `zembra list`: the shapes, their parameters and default boxes.
void AddListCommand(CLI::App& app);

/// `zembra eval SHAPE x y z`: one value, printed exactly.
void AddEvalCommand(CLI::App& app);

/// `zembra mesh SHAPE -o FILE`: the zero set as an STL, PLY or OBJ mesh.
void AddMeshCommand(CLI::App& app);

}  // namespace zembra::tool
