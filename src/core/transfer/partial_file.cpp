/*
 * File helpers for transfers: a full write loop, syncing, moves that do not replace, appending one
 * line that is cut back on a short write, and trimming a torn last line. PartialFile writes under
 * PartialPath(target) and renames to the target only on Commit. Its destructor removes the side
 * file unless Commit or Keep settled it. PieceAlignedWriter buffers bytes and writes only whole
 * kPiece pieces until Finish writes the rest.
 */
#include "transfer/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/file_io.h"
#include "platform/file_system.h"

namespace lyr {

// A write that returns 0 counts as ENOSPC, so the loop cannot spin forever; EINTR is retried.
Status WriteAll(int fd, const uint8_t* data, size_t length, const std::string& path) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::Os(errno, path);
    if (n == 0) return Error::Os(ENOSPC, path);
    data += n;
    length -= static_cast<size_t>(n);
  }
  return {};
}

Status SyncToDisk(const std::string& path) {
  UniqueFd fd(OpenFile(path, kOpenToSync | kOpenNoFollow));
  if (!fd.valid()) {
    const int error = errno;
    FileFacts facts;
    // Where folders cannot be opened as files, a folder that fails to open is treated as synced.
    if (!kFoldersOpenAsFiles && PathFacts(path, &facts) == 0 && facts.kind == FileKind::Folder) return {};
    return Error::Os(error, path);
  }
  if (SyncDescriptor(fd.get()) != 0) {
    // Some file systems keep no state of a folder's own to sync.
    FileFacts facts;
    // EINVAL is accepted only when the descriptor is a folder.
    if (errno != EINVAL || DescriptorFacts(fd.get(), &facts) != 0 || facts.kind != FileKind::Folder)
      return Error::Os(errno, path);
  }
  return {};
}

Status MoveNoReplace(const std::string& from, const std::string& to) {
  if (RenameNoReplace(from, to) != 0) return Error::Os(errno, to);
  return {};
}

// There is no O_APPEND. The end is found once, and a single write is tried.
Status AppendWhole(const std::string& path, const std::string& text) {
  UniqueFd fd(OpenFile(path, O_WRONLY | O_CREAT | kOpenNoFollow, 0644));
  if (!fd.valid()) return Error::Os(errno, path);
  // Appended at the end as it was when opened: a short write is cut back to
  // it, and no other writer shares the file.
  const off_t old_size = ::lseek(fd.get(), 0, SEEK_END);
  if (old_size < 0) return Error::Os(errno, path);
  ssize_t n;
  do {
    n = ::write(fd.get(), text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(text.size())) {
    const int error = n < 0 ? errno : ENOSPC;
    // A write of 0 bytes added nothing, so only a partial positive write needs cutting back.
    if (n > 0 && TruncateDescriptor(fd.get(), static_cast<uint64_t>(old_size)) != 0)
      return Error::Os(errno, path + " (left with a cut line)");
    return Error::Os(error, path);
  }
  // The data is synced before close, so a close error is the only remaining failure.
  if (SyncDescriptor(fd.get()) != 0) return Error::Os(errno, path);
  if (!fd.Close()) return Error::Os(errno, path);
  return {};
}

// Returns the number of bytes removed, and 0 for a missing file. For "ab\ncd" (5 bytes) the last
// newline is at index 2, so the file is cut to 3 bytes and 2 is returned. A file with no newline
// at all is cut to zero length.
Result<uint64_t> TrimTornLine(const std::string& path) {
  UniqueFd fd(OpenFile(path, O_RDWR | kOpenNoFollow));
  if (!fd.valid()) {
    if (errno == ENOENT) return uint64_t{0};
    return Error::Os(errno, path);
  }
  FileFacts facts;
  if (DescriptorFacts(fd.get(), &facts) != 0) return Error::Os(errno, path);
  // Back from the end, a piece at a time, to the last newline.
  uint64_t end = facts.size;
  char piece[4096];
  while (end > 0) {
    // Each step reads up to 4096 bytes ending at end, moving toward the start.
    const uint64_t start = end > sizeof piece ? end - sizeof piece : 0;
    const long long n = ReadFileAt(fd.get(), piece, static_cast<size_t>(end - start), start);
    if (n != static_cast<long long>(end - start)) return Error::Os(n < 0 ? errno : EIO, path);
    const char* after_newline =
        std::find(std::make_reverse_iterator(piece + n), std::make_reverse_iterator(piece), '\n').base();
    if (after_newline != piece) {
      end = start + static_cast<uint64_t>(after_newline - piece);
      break;
    }
    end = start;
  }
  // A file already ending in a newline, or an empty file, is left unchanged.
  if (end == facts.size) return uint64_t{0};
  if (TruncateDescriptor(fd.get(), end) != 0 || SyncDescriptor(fd.get()) != 0) return Error::Os(errno, path);
  return facts.size - end;
}

Result<PartialFile> PartialFile::Create(const std::string& target) {
  const std::string path = PartialPath(target);
  // O_TRUNC discards a side file left from an earlier attempt.
  const int fd = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | kOpenNoFollow, 0644);
  if (fd < 0) return Error::Os(errno, path);
  return PartialFile(fd, target);
}

// path_ is built from target_ after the move, so target_ must be declared before path_.
PartialFile::PartialFile(int fd, std::string target)
    : fd_(fd), target_(std::move(target)), path_(PartialPath(target_)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      settled_(other.settled_) {
  // The moved-from object must not delete the file that this one now owns.
  other.settled_ = true;
}

// Close errors are ignored here, and an unsettled side file is deleted.
PartialFile::~PartialFile() {
  (void)Close();
  if (!settled_) RemoveFile(path_);
}

Status PartialFile::Close() {
  // A failed close may have lost written data (a network file system);
  // EINTR leaves the descriptor closed on Linux, and the data in doubt.
  if (!fd_.Close()) return Error::Os(errno, path_);
  return {};
}

// The rename happens only after a successful close. With replace false, an existing target makes
// it fail, and the file stays unsettled.
Status PartialFile::Commit(bool replace) {
  LYR_TRY(Close());
  const int result = replace ? RenameReplacing(path_, target_) : RenameNoReplace(path_, target_);
  if (result != 0) return Error::Os(errno, target_);
  settled_ = true;
  return {};
}

// Leaves the side file on disk under its partial name.
void PartialFile::Keep() {
  (void)Close();
  settled_ = true;
}

// Counts n bytes just placed at Space(). Once at least one piece is buffered, one piece is written
// and the excess moves to the front. For example, 0.75 of a piece plus 0.5 writes one piece and
// keeps 0.25. Only one piece is written per call, so callers add at most one piece at a time.
Status PieceAlignedWriter::Commit(size_t n) {
  fill_ += n;
  if (fill_ < kPiece) return {};
  LYR_TRY(WriteAll(fd_, buffer_.data(), kPiece, path_));
  fill_ -= kPiece;
  std::memmove(buffer_.data(), buffer_.data() + kPiece, fill_);
  return {};
}

Status PieceAlignedWriter::Put(const uint8_t* data, size_t length) {
  while (length > 0) {
    // At most one piece per step, which keeps Commit's precondition.
    const size_t take = std::min<size_t>(length, kPiece);
    std::memcpy(Space(), data, take);
    LYR_TRY(Commit(take));
    data += take;
    length -= take;
  }
  return {};
}

// The buffer is emptied before the write, so a failed write drops the buffered bytes.
Status PieceAlignedWriter::Finish() {
  const size_t rest = fill_;
  fill_ = 0;
  return WriteAll(fd_, buffer_.data(), rest, path_);
}

}  // namespace lyr
