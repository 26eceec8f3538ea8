/*
 * Chooses the settings folder from two environment values; a missing or relative value is passed
 * over, and the result is empty when both are.
 */
#include "platform/program_folders.h"

#include <filesystem>

namespace lyr {

std::string XdgConfigHome(const char* xdg_config_home, const char* home) {
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') return xdg_config_home;
  if (home != nullptr && home[0] == '/') return (std::filesystem::path(home) / ".config").string();
  return {};
}

}  // namespace lyr
