#pragma once
// The environment of a lyr-manager started by a test: offscreen, traced, its
// runtime and configuration folders and an empty sysfs tree (no recorder)
// in `dir`, on the display named.
#include <QProcessEnvironment>
#include <filesystem>

#include "support/temp_dir.h"

namespace lyr_test {

inline QProcessEnvironment ManagerEnvironment(const TempDir& dir, const QString& display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("LYR_TRACE", "1");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path().string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
  std::filesystem::create_directories(dir / "sys" / "block");
  env.insert("LYR_SYSFS_ROOT", QString::fromStdString((dir / "sys").string()));
  env.remove("WAYLAND_DISPLAY");
  env.insert("DISPLAY", display);
  return env;
}

}  // namespace lyr_test
