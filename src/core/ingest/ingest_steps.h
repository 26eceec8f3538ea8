#pragma once
// One recording into the archive, the one way lyrctl and the ingest station
// do it: copy, place durably, second read, the line that vouches for the
// file, the custody line, the copied mark, the delete; each step only once
// the one before it is on the disk.
#include <cstdint>
#include <functional>
#include <string>

#include "job/job_reporter.h"
#include "link/recorder_link.h"
#include "platform/result.h"
#include "recordings/recording_record.h"
#include "transfer/transfer_jobs.h"

namespace lyr {

inline constexpr const char* kManifestName = "manifest.sha1";

// One line of `sha1sum -c` input, the name relative to the manifest. A name
// with a backslash is escaped the way sha1sum writes it.
std::string ManifestLine(const std::string& digest, const std::string& file_name);

// The manifest of `folder` before a line is added: a last line cut short (a
// crash, a full disk) would take the new line onto its own, so it goes.
// Returns the bytes removed.
Result<uint64_t> RepairManifest(const std::string& folder);

// What happened to one recording.
struct IngestedRecording {
  uint32_t entry = 0;
  std::string name;
  std::string file;       // the copy's path where it was placed
  std::string file_name;  // its bare name
  uint64_t size = 0;
  std::string sha1, sha256;
  RecordingDate recorded;          // the recorder's own date and time for it
  bool copied = false;             // placed and vouched for
  std::string second_read_result;  // "match", "mismatch: ...", "failed: ...", "cancelled", "not asked"
  bool marked = false;
  bool verified = false;
  bool deleted = false;
  std::string problem;  // empty when everything asked for was done
};

// Where the copies go and what vouches for them.
class IngestTarget {
 public:
  virtual ~IngestTarget() = default;
  // The folder the copies are placed in; their scratch folders are made there.
  virtual const std::string& Folder() const = 0;
  // The line or entry that vouches for a placed copy. Synced when it returns
  // where the target keeps it on the disk at once.
  virtual Status Vouch(const IngestedRecording& done) = 0;
};

// The flat archive: the copies in the folder, a line each in manifest.sha1.
class FlatArchive final : public IngestTarget {
 public:
  explicit FlatArchive(std::string folder) : folder_(std::move(folder)) {}
  const std::string& Folder() const override { return folder_; }
  Status Vouch(const IngestedRecording& done) override;

 private:
  std::string folder_;
};

// Where each ingested recording is told, after it was vouched for and
// before it is marked; again once it was deleted. A failure stops the
// recording there.
class IngestLedger {
 public:
  virtual ~IngestLedger() = default;
  virtual Status Append(const IngestedRecording& done) = 0;
};

// Copies the recording into the target's folder (through a scratch folder,
// with both digests from one read of the copy), gives it its name there
// durably (a name taken gets "_2", "_3", ...), with `second_read` reads it
// from the recorder again and compares, then has the target vouch for it.
// False when it was not copied or the second read did not match; `out`
// says which. `verifying` (when set) is told as the second read begins.
bool CopyAndVouch(RecorderLink& link, uint32_t entry, const CopyOptions& copy, bool second_read,
                  IngestTarget& target, JobReporter& window, IngestedRecording& out,
                  const std::function<void()>& verifying = {});

// For a recording CopyAndVouch copied: the ledger line, the copied mark,
// and with `delete_verified` the delete of a recording whose second read
// matched, confirmed by reading the list again (and a second ledger line).
// False when something asked for was not done.
bool RecordMarkAndDelete(RecorderLink& link, bool delete_verified, IngestLedger& ledger,
                         const JobReporter& window, IngestedRecording& out);

}  // namespace lyr
