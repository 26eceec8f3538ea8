/*
 * Linux answers for the program's own path, the temporary folder and the settings folder, taken
 * from /proc and the environment.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/program_folders.h"
#include "platform/host_files.h"

namespace lyr {

std::string ExecutablePath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string TemporaryFilesFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string UserConfigHome() { return XdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

}  // namespace lyr
