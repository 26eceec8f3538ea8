/*
 * Lists a local folder for a file browser and offers local places to save recordings.
 * ListLocalFolder returns subfolders and then audio files, each group sorted by name, and leaves
 * out entries starting with a dot. MountedPlaces parses a mounts file of whitespace-separated
 * fields, unescapes the mount points, drops virtual file systems and system areas, and keeps each
 * path once, with home first and root last. LocalLocations keeps only the mounts that can be
 * entered, and ParentFolders lists a folder's ancestors.
 */
#include "transfer/local_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/file_system.h"

namespace lyr {
namespace {

// Only the last three characters are compared, ignoring case and with no dot required, so
// "take.wav" and "SONGBWF" both match.
bool IsAudioFileName(const std::string& name) {
  if (name.size() < 3) return false;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == "BWF" || tail == "MP2" || tail == "WAV";
}

// Local time to the minute.
std::string FormatTime(time_t t) {
  struct tm tm {};
  LocalTime(t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// False also when the path cannot be examined.
bool IsFolder(const std::string& path) {
  FileFacts facts;
  return PathFacts(path, &facts) == 0 && facts.kind == FileKind::Folder;
}

// Octal escapes (\040 for a blank) of a mounts file field.
std::string UnescapeMountField(const std::string& field) {
  // "My\040Disk" becomes "My Disk". A backslash not followed by three octal digits is kept as it
  // is.
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

std::vector<LocalFileRow> ListLocalFolder(const std::string& folder) {
  std::vector<LocalFileRow> folders;
  std::vector<LocalFileRow> files;
  std::error_code ec;
  // With skip_permission_denied, an unreadable folder gives an empty iterator instead of an error.
  std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                         ec);
  // Any other error opening the folder gives an empty list.
  if (ec) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // An error partway through stops the listing and returns what was gathered.
    if (ec) break;
    const std::string name = it->path().filename().string();
    // This also drops "." and ".." and every hidden entry.
    if (name.empty() || name[0] == '.') continue;
    FileFacts facts;
    // Entries that cannot be examined are left out.
    if (PathFacts(it->path().string(), &facts) != 0) continue;
    LocalFileRow row;
    row.name = name;
    row.date = FormatTime(facts.modified);
    if (facts.kind == FileKind::Folder) {
      row.type = "Folder";
      row.is_folder = true;
      folders.push_back(std::move(row));
    } else if (facts.kind == FileKind::Regular && IsAudioFileName(name)) {
      row.type = " File";
      char size[32];
      // Thousands of bytes, rounded down and right-aligned to eight places: 1500999 bytes gives "
      // 1500K".
      std::snprintf(size, sizeof size, "%8uK", static_cast<unsigned>(facts.size / 1000));
      row.size = size;
      row.bytes = facts.size;
      files.push_back(std::move(row));
    }
  }
  // The comparison is bytewise, so "Zed" sorts before "abc".
  auto by_name = [](const LocalFileRow& a, const LocalFileRow& b) { return a.name < b.name; };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

// HOME is used only when it is absolute and names an existing folder; otherwise the result is "/".
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && IsFolder(home)) return home;
  return "/";
}

std::vector<LocalLocation> MountedPlaces(const std::string& mounts_file) {
  std::vector<LocalLocation> out;
  std::set<std::string> seen;
  // A path seen before is skipped, so its first label wins.
  auto add = [&](const std::string& label, const std::string& path) {
    if (!seen.insert(path).second) return;
    out.push_back({label, path});
  };
  const std::string home = HomeFolder();
  // A home of "/" is not added here; root is added last.
  if (home != "/") add(home, home);
  // Pseudo and virtual file systems are not places to save recordings.
  static const std::set<std::string> kVirtual = {
      "proc",       "sysfs",    "devtmpfs", "devpts",    "tmpfs",           "cgroup",     "cgroup2",
      "securityfs", "pstore",   "bpf",      "debugfs",   "tracefs",         "mqueue",     "hugetlbfs",
      "configfs",   "fusectl",  "autofs",   "efivarfs",  "binfmt_misc",     "rpc_pipefs", "nsfs",
      "overlay",    "squashfs", "ramfs",    "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
  std::ifstream mounts(mounts_file);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, dir, type;
    if (!(fields >> device >> dir >> type)) continue;
    dir = UnescapeMountField(dir);
    // Root is skipped here so that it comes last.
    if (dir == "/" || kVirtual.count(type) != 0) continue;
    // These are prefix tests. Paths under /run are dropped except those under /run/media.
    const bool system_area = dir.rfind("/proc", 0) == 0 || dir.rfind("/sys", 0) == 0 ||
                             dir.rfind("/dev", 0) == 0 ||
                             (dir.rfind("/run", 0) == 0 && dir.rfind("/run/media", 0) != 0);
    if (system_area) continue;
    add(dir, dir);
  }
  add("/", "/");
  return out;
}

bool IsUsableLocation(const std::string& path) { return CanEnterFolder(path); }

std::vector<LocalLocation> LocalLocations(const std::string& mounts_file) {
  std::vector<LocalLocation> out;
  for (auto& place : MountedPlaces(mounts_file)) {
    // Home and "/" are offered as they are; a mount only when it can be used.
    const bool mount = place.path != "/" && place.path != HomeFolder();
    if (!mount || IsUsableLocation(place.path)) out.push_back(std::move(place));
  }
  return out;
}

// For "/a/b/c/" the result is "/a/b", "/a" and then "/". The folder itself is not included, and an
// absolute path ends with root.
std::vector<std::string> ParentFolders(const std::string& folder) {
  std::vector<std::string> out;
  std::filesystem::path p = std::filesystem::path(folder).lexically_normal();
  // A trailing separator leaves an empty filename, so it is stepped past first.
  if (p.has_filename() == false && p != p.root_path()) p = p.parent_path();
  while (p.has_relative_path()) {
    p = p.parent_path();
    out.push_back(p.string());
  }
  return out;
}

}  // namespace lyr
