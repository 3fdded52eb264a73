// Placeholder until the picture commands land: adds no subcommands.
#include "picture/picture_commands.h"

namespace zembra::tool {

void AddPictureCommands(CLI::App&) {}

}  // namespace zembra::tool
