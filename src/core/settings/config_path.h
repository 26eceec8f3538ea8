#pragma once
#include <string>

#include "platform/program_folders.h"

namespace lyr {

inline constexpr char kConfigFileName[] = "cfgfile.ini";
// The folder below the user's configuration folder that holds cfgfile.ini.
inline constexpr char kConfigFolderName[] = "lyr-manager";

// Where cfgfile.ini lives: beside the executable only when the file already
// stands there (a portable copy), else in the user's configuration folder
// `config_home` (UserConfigHome(): $XDG_CONFIG_HOME or ~/.config, %APPDATA%
// on Windows), in its lyr-manager folder. A writable program folder is not
// enough: an installed program (or one run as root from /usr/bin) must not
// scatter settings there. Empty when no folder can be named; the program
// then runs with the built-in settings and saves nothing.
std::string LocateConfigFile(const std::string& executable_path, const std::string& config_home);
// The same with the user's configuration folder.
std::string LocateConfigFile(const std::string& executable_path);

}  // namespace lyr
