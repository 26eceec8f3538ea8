/*
 * Computes a file's SHA-1 and SHA-256 in a single read. DigestFileBothWith reads the file in 1 MiB
 * buffers and feeds each 4 KiB piece to both contexts, calling the caller's `piece` callback
 * before every piece so the caller can report progress or cancel. DigestFileBoth wraps it and
 * shows progress on a JobReporter. A file whose size changes during the read is an error rather
 * than a digest of something else.
 */
#include "archive/file_digests.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "archive/sha256.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"
#include "transfer/sha1.h"

namespace lyr {
namespace {

// Progress and cancel step, as for the SHA-1 alone; small enough that both
// digests take a piece while it is still in the first-level cache.
constexpr uint32_t kPiece = 4096;
// Reads this much at a time: fewer system calls than pieces.
constexpr uint32_t kReadSize = 1 << 20;

// Frees the context on every return path below. Create may return null when memory is short, which
// the caller checks before use.
struct Sha1Owner {
  Sha1Context* context = Sha1Create();
  ~Sha1Owner() { Sha1Free(context); }
};
struct Sha256Owner {
  Sha256Context* context = Sha256Create();
  ~Sha256Owner() { Sha256Free(context); }
};

}  // namespace

Result<FileDigests> DigestFileBothWith(const std::string& path,
                                       const std::function<bool(uint64_t done, uint64_t length)>& piece) {
  UniqueFd file(OpenFile(path, O_RDONLY));
  if (!file.valid()) return Error::Os(errno, path);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return Error::Os(ec.value(), path);
  // The length is taken once here and the loop reads exactly that many bytes, so a later change of
  // size shows up as a short read or an extra byte below.
  if (!std::filesystem::is_regular_file(status)) return Error::Os(EINVAL, path + " (not a regular file)");
  const uint64_t length = std::filesystem::file_size(path, ec);
  if (ec) return Error::Os(ec.value(), path);

  Sha1Owner sha1;
  Sha256Owner sha256;
  if (sha1.context == nullptr || sha256.context == nullptr)
    return Error::Code(kErrorNotEnoughMemory, "digests of " + path);

  // Sized to the file when it is under 1 MiB, so a small file gets a small buffer. An empty file
  // gets none and skips the loop, leaving only the final callback.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kReadSize)));
  uint64_t done = 0;
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, buffer.size()));
    size_t filled = 0;
    // Reads may come back short, so this keeps reading at the next offset until the buffer holds
    // `want` bytes; end of file before that means the file shrank.
    while (filled < want) {
      const long long n = ReadFileAt(file.get(), buffer.data() + filled, want - filled, done + filled);
      if (n < 0) return Error::Os(errno, path);
      if (n == 0) return Error::Os(EIO, path + " (shorter than when it was opened)");
      filled += static_cast<size_t>(n);
    }
    for (size_t at = 0; at < filled; at += kPiece) {
      // Called before the piece is hashed, so a cancel stops before the piece counts. A full 1 MiB
      // buffer makes 256 calls.
      if (!piece(done + at, length)) return Error::Code(kErrorCancelled, "digests of " + path);
      const auto n = static_cast<uint32_t>(std::min<size_t>(kPiece, filled - at));
      Sha1Update(sha1.context, buffer.data() + at, n);
      Sha256Update(sha256.context, buffer.data() + at, n);
    }
    done += filled;
  }
  // A file that grew while it was read: its digests would not be the file's.
  uint8_t more;
  const long long extra = ReadFileAt(file.get(), &more, 1, length);
  if (extra < 0) return Error::Os(errno, path);
  if (extra > 0) return Error::Os(EIO, path + " (longer than when it was opened)");
  // The only call with done equal to length, and the only call at all for an empty file, so the
  // caller can show the file as complete.
  if (!piece(length, length)) return Error::Code(kErrorCancelled, "digests of " + path);

  Sha1Digest d1;
  Sha256Digest d256;
  static constexpr uint8_t kNothing[1] = {};
  Sha1Update(sha1.context, kNothing, 0, d1.data());
  Sha256Update(sha256.context, kNothing, 0, d256.data());
  return FileDigests{Sha1DigestText(d1.data()), Sha256DigestText(d256.data())};
}

Result<FileDigests> DigestFileBoth(JobReporter& window, const std::string& path, uint32_t index,
                                   uint32_t count) {
  GatedReporter reporter(window);
  // Worked example: index 1 of count 4, halfway through, gives 0.5*50/4 + 1.5*100/4 = 43, and the
  // end gives (1+1)*100/4 = 50. A count of zero is treated as one so nothing divides by zero.
  const double n = count == 0 ? 1 : count;
  return DigestFileBothWith(path, [&](uint64_t done, uint64_t length) {
    reporter.SetStatus("SHA1 Generating");
    if (done == length) {
      reporter.SetProgress(static_cast<int>((index + 1) * 100 / n));
      reporter.SetFileProgress(100);
    } else {
      const double share = static_cast<double>(done) / static_cast<double>(length);
      reporter.SetProgress(static_cast<int>(share * 50 / n + (index + 0.5) * 100 / n));
      reporter.SetFileProgress(static_cast<int>(share * 100));
    }
    return !reporter.CancelRequested();
  });
}

}  // namespace lyr
