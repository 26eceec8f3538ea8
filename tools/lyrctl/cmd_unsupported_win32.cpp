// The commands lyrctl for Windows has no means for: burning runs wodim and
// genisoimage (POSIX programs, with libsoxr). They stay on the command line
// and say so.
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

constexpr const char* kNoBurner = "burning runs wodim and genisoimage, which lyrctl has on Linux only";

}  // namespace

CommandRun AddDrivesCommand(CLI::App& cmd) { return Unavailable(cmd, kNoBurner); }
CommandRun AddBurnAudioCommand(CLI::App& cmd) { return Unavailable(cmd, kNoBurner); }
CommandRun AddBurnDataCommand(CLI::App& cmd) { return Unavailable(cmd, kNoBurner); }

}  // namespace lyrctl
