#include "archive/file_digests.h"

namespace lyr {
Result<FileDigests> DigestFileBoth(JobReporter&, const std::string& path, uint32_t, uint32_t) {
  return Error::Code(kErrorNotEnoughMemory, path);
}
}  // namespace lyr
