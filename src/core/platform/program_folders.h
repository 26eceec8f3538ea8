#pragma once
#include <string>

namespace lyr {

// The running program's own path (empty when it cannot be found).
std::string ExecutablePath();

// The folder that holds a user's program settings: on Linux
// $XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute; on
// Windows the roaming application data folder (%APPDATA%). Empty when none
// can be named.
std::string UserConfigHome();

// The Linux rule of UserConfigHome for any environment.
std::string XdgConfigHome(const char* xdg_config_home, const char* home);

}  // namespace lyr
