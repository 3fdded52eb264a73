// The command's subcommands; each adds itself to the app with its options,
// help text, examples and the callback that runs it.
#pragma once

#include <CLI/CLI.hpp>

namespace zembra::cli {

/// The exit status for bad input.
inline constexpr int kUsageErrorExitStatus = 2;

/// `zembra list`: the shapes, their parameters and default boxes.
void AddListCommand(CLI::App& app);

/// `zembra eval SHAPE x y z`: one value, printed exactly.
void AddEvalCommand(CLI::App& app);

/// `zembra mesh SHAPE -o FILE`: the zero set as an STL, PLY or OBJ mesh.
void AddMeshCommand(CLI::App& app);

/// `zembra render SHAPE -o FILE.png`: a shaded picture.
void AddRenderCommand(CLI::App& app);

/// `zembra slice SHAPE -o FILE.png`: the field on a plane.
void AddSliceCommand(CLI::App& app);

/// `zembra vdb SHAPE -o FILE.vdb`: a narrow band of certified distances.
void AddVdbCommand(CLI::App& app);

/// `zembra animate MORPH -o FILE.gif`: a looping morph.
void AddAnimateCommand(CLI::App& app);

}  // namespace zembra::cli
