#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "job/job_reporter.h"
#include "platform/result.h"

namespace lyr {

// A file's digests as lowercase hexadecimal text.
struct FileDigests {
  std::string sha1, sha256;
};

// Both digests of a file from one read of it, in 1 MiB pieces, reported as
// DigestFileText reports the SHA-1 alone (the second half of file `index`'s
// share of `count` on the overall bar). The error names the file and the
// system's reason, or has last error 1223 when the job was cancelled.
Result<FileDigests> DigestFileBoth(JobReporter& reporter, const std::string& path, uint32_t index,
                                   uint32_t count);

// The same pass with the reporting left to the caller: `piece` is called
// before each piece with the bytes done and the file's length (known once it
// is open), and false from it cancels (last error 1223).
Result<FileDigests> DigestFileBothWith(const std::string& path,
                                       const std::function<bool(uint64_t done, uint64_t length)>& piece);

}  // namespace lyr
