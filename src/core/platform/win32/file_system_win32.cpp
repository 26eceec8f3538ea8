/*
 * Gives POSIX-style file facts and file operations on Windows through wide-character Win32 and CRT
 * calls. Each path is turned from UTF-8 to wide form by Widen first, and failures set errno,
 * mapping Windows errors through Fail, and return -1. HandleFacts fills FileFacts for both paths
 * and descriptors, and MakeUnique retries random names for the unique file and folder makers.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/win32/wide_path.h"

namespace lyr {
namespace {

// Seconds since 1970 from a FILETIME's 100 ns ticks since 1601.
std::time_t UnixTime(const FILETIME& time) {
  const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::time_t>((static_cast<int64_t>(ticks) - 116444736000000000LL) / 10000000LL);
}

int Fail(unsigned long error) {
  errno = ErrnoFromWindowsError(error);
  return -1;
}

// The wide form of a path, or EINVAL (ENOENT for an empty one).
bool Widen(const std::string& path, std::wstring* wide) {
  *wide = WidePath(path);
  // WidePath gives an empty string for a path it cannot convert, so empty marks the failure.
  if (!wide->empty()) return true;
  errno = path.empty() ? ENOENT : EINVAL;
  return false;
}

// A random replacement for the pattern's trailing "XXXXXX"; false when it
// has none.
bool FillPattern(std::string& pattern) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // A pattern shorter than six characters or not ending in XXXXXX is refused, which MakeUnique
  // reports as EINVAL.
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) return false;
  // One generator per thread, so no locking is needed.
  thread_local std::mt19937 random{std::random_device{}()};
  // The bound is inclusive and sizeof counts the terminating zero: 63 bytes give indexes 0 to 61,
  // the 62 letters and digits.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) pattern[i] = kLetters[pick(random)];
  return true;
}

template <typename Make>
int MakeUnique(std::string& pattern, Make make) {
  const std::string original = pattern;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The first fill replaces the XXXXXX, so each attempt starts again from the original pattern.
    pattern = original;
    if (!FillPattern(pattern)) {
      errno = EINVAL;
      return -1;
    }
    const int result = make(pattern);
    // Only a name collision is retried; success or any other error is returned as make gave it.
    if (result >= 0 || errno != EEXIST) return result;
  }
  // After 100 collisions the caller gets its pattern back unchanged.
  pattern = original;
  errno = EEXIST;
  return -1;
}

}  // namespace

namespace {

int HandleFacts(HANDLE handle, FileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION data{};
  // A pipe or console has no disk information: it gets empty facts and counts as success.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    *facts = FileFacts{};
    return 0;
  }
  if (!::GetFileInformationByHandle(handle, &data)) return Fail(::GetLastError());
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts->kind = folder                                                 ? FileKind::Folder
                : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::Other
                                                                       : FileKind::Regular;
  facts->size = folder ? 0 : (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  facts->modified = UnixTime(data.ftLastWriteTime);
  // Only the read-only attribute reaches the permissions; no execute bits are ever reported.
  facts->permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
  facts->device = data.dwVolumeSerialNumber;
  // Volume serial and file index together identify a file, so two paths to one file give equal
  // device and inode.
  facts->inode = (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  return 0;
}

}  // namespace

int PathFacts(const std::string& path, FileFacts* facts) {
  std::wstring wide;
  if (!Widen(path, &wide)) return -1;
  // Opened for its attributes only (a folder too), sharing everything.
  const HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(::GetLastError());
  const int result = HandleFacts(handle, facts);
  ::CloseHandle(handle);
  return result;
}

// Both give the same answer: CreateFileW here follows links.
int LinkFacts(const std::string& path, FileFacts* facts) { return PathFacts(path, facts); }

int DescriptorFacts(int fd, FileFacts* facts) {
  // A descriptor with no open handle maps to EBADF.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return HandleFacts(handle, facts);
}

int SyncDescriptor(int fd) { return ::_commit(fd); }

int TruncateDescriptor(int fd, uint64_t length) {
  // _chsize_s returns its error instead of setting errno.
  const errno_t error = ::_chsize_s(fd, static_cast<long long>(length));
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int SetDescriptorPermissions(int, unsigned) { return 0; }

void AdviseSequentialRead(int) {}

int RemoveFile(const std::string& path) {
  std::wstring wide;
  return Widen(path, &wide) ? ::_wunlink(wide.c_str()) : -1;
}

int MakeFolder(const std::string& path) {
  std::wstring wide;
  return Widen(path, &wide) ? ::_wmkdir(wide.c_str()) : -1;
}

bool CanEnterFolder(const std::string& path) {
  FileFacts facts;
  std::wstring wide;
  // Mode 4 asks for read access, checked only once the path is known to be a folder.
  return PathFacts(path, &facts) == 0 && facts.kind == FileKind::Folder && Widen(path, &wide) &&
         ::_waccess(wide.c_str(), 4) == 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!Widen(from, &wide_from) || !Widen(to, &wide_to)) return -1;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists; write-through returns only
  // once the move is on disk.
  if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return 0;
  return Fail(::GetLastError());
}

int MakeUniqueFolder(std::string& pattern) {
  return MakeUnique(pattern, [](const std::string& path) { return MakeFolder(path); });
}

int MakeUniqueFile(std::string& pattern) {
  return MakeUnique(pattern,
                    [](const std::string& path) { return OpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600); });
}

bool IsExecutableFile(const std::string& path) {
  FileFacts facts;
  // Any regular file counts, as no execute bits are read.
  return PathFacts(path, &facts) == 0 && facts.kind == FileKind::Regular;
}

int FreeSpace(const std::string& path, uint64_t* bytes) {
  std::wstring wide;
  if (!Widen(path, &wide)) return -1;
  ULARGE_INTEGER available{};
  // The first value is the space free to this caller, which a disk quota can make smaller than the
  // volume's.
  if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return Fail(::GetLastError());
  *bytes = available.QuadPart;
  return 0;
}

int ResolvePath(const std::string& path, std::string* resolved) {
  std::wstring wide;
  if (!Widen(path, &wide)) return -1;
  FileFacts facts;
  // _wfullpath does not check that the path exists, so PathFacts does, setting errno for a missing
  // one.
  if (PathFacts(path, &facts) != 0) return -1;
  wchar_t* full = ::_wfullpath(nullptr, wide.c_str(), 0);
  if (full == nullptr) return -1;
  *resolved = Utf8Text(full);
  // _wfullpath with a null buffer allocates with malloc.
  std::free(full);
  return 0;
}

void LocalTime(std::time_t t, std::tm* out) { ::localtime_s(out, &t); }

bool DevicePresent(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return false;
  // Opened for nothing but its existence, which the drive's exclusive open
  // by this very program does not refuse.
  const HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Something is there that will not be opened: not gone.
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
  }
  ::CloseHandle(handle);
  return true;
}

}  // namespace lyr
