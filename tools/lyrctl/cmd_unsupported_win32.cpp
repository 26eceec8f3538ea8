// The commands lyrctl for Windows has no means for: playing needs SDL2. They
// stay on the command line and say so.
#include "commands.h"

namespace lyrctl {
namespace {

CommandRun Unavailable(CLI::App& cmd, const std::string& why) {
  cmd.allow_extras();
  const std::string name = cmd.get_name();
  return [name, why](const GlobalOptions&) -> lyr::Status {
    return Failure("lyrctl " + name + " is not available on Windows: " + why);
  };
}

}  // namespace

CommandRun AddPlayCommand(CLI::App& cmd) {
  return Unavailable(cmd, "lyrctl for Windows has no sound output");
}

}  // namespace lyrctl
