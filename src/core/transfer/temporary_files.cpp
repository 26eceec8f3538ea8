/*
 * Creates temporary files and folders under a given folder without taking a name that already
 * exists. CreateTemporaryFile numbers its candidate names and opens each one with exclusive
 * create. MakeTemporaryFolder fills in a six-X pattern. TemporaryFolder owns the folder it made
 * and deletes the whole tree when it is destroyed.
 */
#include "transfer/temporary_files.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/file_system.h"
#include "transfer/transfer_jobs.h"

namespace lyr {

int CreateTemporaryFile(const std::string& folder, const std::string& name, const std::string& extension,
                        std::string* path) {
  const std::string dir = WithTrailingSeparator(folder);
  // Candidates run from name_0 to name_99999, each followed by the extension. An open error other
  // than an existing name ends the search at once with -1.
  for (int n = 0; n < 100000; ++n) {
    std::string candidate = dir + name + "_" + std::to_string(n) + extension;
    const int fd = OpenFile(candidate, O_RDWR | O_CREAT | O_EXCL | kOpenNoFollow, 0644);
    if (fd >= 0) {
      *path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

Result<std::string> MakeTemporaryFolder(const std::string& parent, const std::string& prefix) {
  std::string pattern = WithTrailingSeparator(parent) + prefix + "XXXXXX";
  if (MakeUniqueFolder(pattern) != 0) return Error::Os(errno, "temporary folder in " + parent);
  return pattern;
}

Result<TemporaryFolder> TemporaryFolder::Make(const std::string& parent, const std::string& prefix) {
  LYR_TRY_ASSIGN(std::string path, MakeTemporaryFolder(parent, prefix));
  return TemporaryFolder(std::move(path));
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Removal errors are ignored, and an empty path is skipped.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace lyr
