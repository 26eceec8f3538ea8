#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "job/job_reporter.h"
#include "platform/result.h"

namespace lyr {

// One thing wrong in an archive.
struct ArchiveProblem {
  enum class Kind {
    Missing,     // named in a manifest, not there
    Extra,       // a payload file no manifest names
    Changed,     // there, but its digest or size differs
    WrongOxum,   // Payload-Oxum does not match the payload
    Unreadable,  // a file or manifest that could not be read
    Malformed,   // a bag without bagit.txt, a manifest line that makes no sense
    Unfinished,  // a bag whose writing never finished (".NAME.incomplete")
  };
  Kind kind;
  std::string folder;  // the bag or flat folder it is in
  std::string path;    // relative to `folder` ("data/x.wav"); empty for the folder itself
  std::string detail;  // which digest, the expected and found values, the reason
};

// "missing", "extra", "changed", "wrong-oxum", "unreadable", "malformed",
// "unfinished".
const char* ArchiveProblemKindName(ArchiveProblem::Kind kind);

struct ArchiveCheck {
  uint32_t bags = 0;          // bags checked
  uint32_t flat_folders = 0;  // folders with manifest.sha1 checked
  uint64_t files = 0;         // files whose digests were computed
  uint64_t bytes = 0;         // and their bytes
  std::vector<ArchiveProblem> problems;
  bool ok() const { return problems.empty() && (bags + flat_folders) > 0; }
};

// Checks `dir`: a bag (every manifest-*.txt and tagmanifest-*.txt it has,
// sha256 and sha1, its Payload-Oxum, bagit.txt present), a flat folder with
// manifest.sha1 (the sha1sum -c format, backslash-escaped names included),
// or a folder holding several of them, each checked on its own. Every file
// is read once, both digests in the same pass. The error is for a folder
// that cannot be read at all, holds nothing to check, or a cancelled job;
// what is wrong inside is in `problems`.
Result<ArchiveCheck> VerifyArchive(const std::string& dir, JobReporter& reporter);

}  // namespace lyr
