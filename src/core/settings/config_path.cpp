/*
 * Picks the path of cfgfile.ini. A copy that already stands beside the executable wins; otherwise
 * the path is under the user's configuration folder, where the file need not exist yet.
 */
#include "settings/config_path.h"

#include <filesystem>
#include <system_error>

namespace lyr {

std::string LocateConfigFile(const std::string& executable_path, const std::string& config_home) {
  const std::filesystem::path exe(executable_path);
  if (!executable_path.empty() && exe.has_parent_path()) {
    const std::filesystem::path beside = exe.parent_path() / kConfigFileName;
    std::error_code ec;
    // An error from exists, such as a denied permission, counts as absent, and the user's folder
    // is used.
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  if (config_home.empty()) return {};
  return (std::filesystem::path(config_home) / kConfigFolderName / kConfigFileName).string();
}

std::string LocateConfigFile(const std::string& executable_path) {
  return LocateConfigFile(executable_path, UserConfigHome());
}

}  // namespace lyr
