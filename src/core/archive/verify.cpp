#include "archive/verify.h"

namespace lyr {
const char* ArchiveProblemKindName(ArchiveProblem::Kind) { return ""; }
Result<ArchiveCheck> VerifyArchive(const std::string& dir, JobReporter&) {
  return Error::Code(kErrorNotEnoughMemory, dir);
}
}  // namespace lyr
