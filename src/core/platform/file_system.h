#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include <fcntl.h>

namespace lyr {

// The file system calls the core makes beside file_io.h's, on UTF-8 paths.
// Each int-returning one gives 0 (or a descriptor) or -1 with errno set, as
// the POSIX call it stands for.

// Open flags without a Windows meaning (no symbolic links to refuse, no
// FIFOs to block on): 0 there. Combine with OpenFile's flags.
#ifdef _WIN32
inline constexpr int kOpenNoFollow = 0;
inline constexpr int kOpenNonBlocking = 0;
#else
inline constexpr int kOpenNoFollow = O_NOFOLLOW;
inline constexpr int kOpenNonBlocking = O_NONBLOCK;
#endif

// Whether a folder opens as a file (to sync its entries): not on Windows,
// where a folder's entries are the file system's own to commit. How a file
// opens to be synced: Windows flushes only what is open for writing.
#ifdef _WIN32
inline constexpr bool kFoldersOpenAsFiles = false;
inline constexpr int kOpenToSync = O_RDWR;
#else
inline constexpr bool kFoldersOpenAsFiles = true;
inline constexpr int kOpenToSync = O_RDONLY;
#endif

enum class FileKind { Regular, Folder, Other };

// What stat() tells the core.
struct FileFacts {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
  std::time_t modified = 0;
  unsigned permissions = 0644;  // the mode's low twelve bits
  // Which file it is: the same pair is the same file under any name.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// stat(): follows symbolic links.
int PathFacts(const std::string& path, FileFacts* facts);
// lstat(): a symbolic link is itself, one that leads nowhere too.
int LinkFacts(const std::string& path, FileFacts* facts);
int DescriptorFacts(int fd, FileFacts* facts);

int SyncDescriptor(int fd);
int TruncateDescriptor(int fd, uint64_t length);
int SetDescriptorPermissions(int fd, unsigned permissions);
// The file will be read from start to end (a hint; nothing on Windows).
void AdviseSequentialRead(int fd);

int RemoveFile(const std::string& path);
int MakeFolder(const std::string& path);
// A folder whose entries may be listed and entered.
bool CanEnterFolder(const std::string& path);
// Renames `from` to `to` unless `to` exists (then EEXIST), atomically where
// the file system allows.
int RenameNoReplace(const std::string& from, const std::string& to);
// mkdtemp() and mkstemp(): the trailing "XXXXXX" of `pattern` is replaced by
// the name made. The file is opened read-write.
int MakeUniqueFolder(std::string& pattern);
int MakeUniqueFile(std::string& pattern);

// realpath(): the absolute name of an existing file.
int ResolvePath(const std::string& path, std::string* resolved);

// localtime_r().
void LocalTime(std::time_t t, std::tm* out);

}  // namespace lyr
