/*
 * Provides the POSIX forms of the calls in file_system.h and host_files.h, mostly thin wrappers
 * that pass on the system call's result and errno. The three facts functions share Describe to
 * turn a struct stat into FileFacts, and RenameNoReplace falls back in steps when the kernel lacks
 * the no-replace rename.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace lyr {
namespace {

// Only the mode's low twelve bits become permissions; e.g. mode 0100644 gives 0644.
void Describe(const struct stat& st, FileFacts* facts) {
  facts->kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                : S_ISDIR(st.st_mode) ? FileKind::Folder
                                      : FileKind::Other;
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->modified = st.st_mtime;
  facts->permissions = st.st_mode & 07777;
  facts->device = static_cast<uint64_t>(st.st_dev);
  facts->inode = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

int PathFacts(const std::string& path, FileFacts* facts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  Describe(st, facts);
  return 0;
}

int LinkFacts(const std::string& path, FileFacts* facts) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  Describe(st, facts);
  return 0;
}

int DescriptorFacts(int fd, FileFacts* facts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  Describe(st, facts);
  return 0;
}

int SyncDescriptor(int fd) { return ::fsync(fd); }

int TruncateDescriptor(int fd, uint64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

int SetDescriptorPermissions(int fd, unsigned permissions) { return ::fchmod(fd, permissions); }

// Offset and length 0 cover the whole file; the result is ignored.
void AdviseSequentialRead(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()); }

// The process umask reduces 0777, as it does for every mkdir.
int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }

// The stat call follows links, so a link to a folder counts; access checks list (R) and enter (X)
// rights.
bool CanEnterFolder(const std::string& path) {
  FileFacts facts;
  return PathFacts(path, &facts) == 0 && facts.kind == FileKind::Folder &&
         ::access(path.c_str(), R_OK | X_OK) == 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL and ENOSYS, raised where RENAME_NOREPLACE is unsupported, fall back; any other
  // error, EEXIST included, is returned.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // link refuses an existing `to` with EEXIST, which keeps the no-replace rule atomically; unlink
  // then drops the old name and its result is returned.
  if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str());
  if (errno == EEXIST) return -1;
  struct stat st {};
  // Where links are refused, a `to` that lstat finds, even a dangling link, gives EEXIST before
  // the plain rename.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// mkdtemp writes the made name into the string in place through data().
int MakeUniqueFolder(std::string& pattern) { return ::mkdtemp(pattern.data()) == nullptr ? -1 : 0; }

int MakeUniqueFile(std::string& pattern) { return ::mkstemp(pattern.data()); }

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int FreeSpace(const std::string& path, uint64_t* bytes) {
  struct statvfs fs {};
  // f_bavail counts blocks free to unprivileged users, each f_frsize bytes; e.g. 1000 blocks of
  // 4096 bytes give 4096000.
  if (::statvfs(path.c_str(), &fs) != 0) return -1;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return 0;
}

int ResolvePath(const std::string& path, std::string* resolved) {
  // realpath needs a buffer of PATH_MAX bytes.
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return -1;
  *resolved = buffer;
  return 0;
}

void LocalTime(std::time_t t, std::tm* out) { ::localtime_r(&t, out); }

// Any stat failure, whatever errno, counts as absent.
bool DevicePresent(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace lyr
