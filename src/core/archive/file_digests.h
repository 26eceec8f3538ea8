#pragma once
#include <cstdint>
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

}  // namespace lyr
