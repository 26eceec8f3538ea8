#include "ingest/ingest_steps.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#include "archive/file_digests.h"
#include "transfer/partial_file.h"
#include "transfer/recording_export.h"
#include "transfer/sha1.h"
#include "transfer/temporary_files.h"

namespace lyr {
namespace {

namespace fs = std::filesystem;

// A private folder inside the archive (same file system, so that its files
// can be moved into place), removed with what is left in it.
Result<TemporaryFolder> MakeScratchFolder(const std::string& folder) {
  return TemporaryFolder::Make(folder, ".lyr-ingest-");
}

// What a job sees of the window when it works unseen: only the cancel.
class CancelOnly final : public JobReporter {
 public:
  explicit CancelOnly(const JobReporter& window) : window_(window) {}
  void SetStatus(const std::string&) override {}
  void SetProgress(int) override {}
  void SetFileProgress(int) override {}
  bool Ask(const std::string&, const std::string&) override { return false; }
  void Message(const std::string&, const std::string&, MessageIcon) override {}
  bool CancelRequested() const override { return window_.CancelRequested(); }

 private:
  const JobReporter& window_;
};

// Reads the recording from the recorder a second time, into a private
// folder in the archive, and returns the SHA-1 of that second copy.
Result<std::string> SecondReadDigest(RecorderLink& link, uint32_t entry, CopyOptions options,
                                     const std::string& folder, const JobReporter& window) {
  LYR_TRY_ASSIGN(const TemporaryFolder scratch, MakeScratchFolder(folder));
  // The link keeps the last piece it read: the second read must come from the recorder.
  link.ClearReadCache();
  options.folder = WithTrailingSeparator(scratch.path());
  options.output_sha1 = true;
  RecordingRecord record;
  if (!link.GetRecordingInfo(entry, record.bytes()))
    return Error::Code(kErrorIoDevice, "second read: the record could not be read");
  ExportRequest request;
  request.entry = entry;
  request.paths = ExportPathsFor(options.folder, record, options);
  request.header_name = request.paths.file_name;
  CancelOnly reporter(window);
  const CopyResult r = ExportRecording(link, record, options, request, reporter);
  if (r.outcome != CopyOutcome::Copied || !r.digest_written) {
    const char* shown = CopyOutcomeMessage(r.outcome);
    std::string why = shown != nullptr ? shown : "the second read did not complete";
    if (r.error) why += " " + r.error->Message();
    if (r.digest_error) why += " " + r.digest_error->Message();
    return Error::Code(kErrorIoDevice, "second read: " + why);
  }
  return r.digest;
}

// Gives a finished copy (and its digest file) its name in `folder`,
// durably: the copy's own name, else the first free "STEM_2", "STEM_3", ...
// An existing file is never replaced: names repeat across recorders and after
// a counter reset. Returns the copy's path in the folder.
Result<std::string> PlaceInFolder(const ExportPaths& paths, const std::string& folder_path,
                                  bool with_digest) {
  LYR_TRY(SyncToDisk(paths.target));
  if (with_digest) LYR_TRY(SyncToDisk(paths.digest));
  const std::string& name = paths.file_name;
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  const std::string folder = WithTrailingSeparator(folder_path);
  for (int n = 1; n < 100000; ++n) {
    const std::string base = n == 1 ? stem : stem + "_" + std::to_string(n);
    const std::string target = folder + base + ext;
    if (const Status moved = MoveNoReplace(paths.target, target); !moved) {
      if (moved.error().os_error == EEXIST) continue;
      return moved.error();
    }
    if (with_digest) {
      if (const Status moved = MoveNoReplace(paths.digest, folder + base + ".txt"); !moved) {
        // The pair keeps one stem: the copy goes back to try the next one.
        LYR_TRY(MoveNoReplace(target, paths.target));
        if (moved.error().os_error == EEXIST) continue;
        return moved.error();
      }
    }
    LYR_TRY(SyncToDisk(folder));
    return target;
  }
  return Error::Code(kErrorAlreadyExists, folder + stem + ext + ": no free name");
}

}  // namespace

std::string ManifestLine(const std::string& digest, const std::string& file_name) {
  if (file_name.find('\\') == std::string::npos) return digest + "  " + file_name + "\n";
  std::string escaped;
  for (char c : file_name) escaped += c == '\\' ? "\\\\" : std::string(1, c);
  return "\\" + digest + "  " + escaped + "\n";
}

Result<uint64_t> RepairManifest(const std::string& folder) {
  return TrimTornLine(WithTrailingSeparator(folder) + kManifestName);
}

Status FlatArchive::Vouch(const IngestedRecording& done) {
  return AppendWhole(WithTrailingSeparator(folder_) + kManifestName, ManifestLine(done.sha1, done.file_name));
}

bool CopyAndVouch(RecorderLink& link, uint32_t entry, const CopyOptions& copy, bool second_read,
                  IngestTarget& target, JobReporter& window, IngestedRecording& out,
                  const std::function<void()>& verifying) {
  GatedReporter ui(window);
  out.entry = entry;
  out.second_read_result = "not asked";
  auto scratch = MakeScratchFolder(target.Folder());
  if (!scratch) {
    out.problem = "not copied: " + scratch.error().Message();
    return false;
  }
  CopyOptions in_scratch = copy;
  in_scratch.folder = WithTrailingSeparator(scratch.value().path());
  // The digest file is written here from the one read that makes both digests.
  in_scratch.output_sha1 = false;
  RecordingRecord record;
  if (!link.GetRecordingInfo(entry, record.bytes())) {
    out.problem = "not copied: the record could not be read";
    return false;
  }
  out.name = record.Name();
  {
    // Read from a copy: the date's correction is written into the record,
    // and the header must carry the record as the recorder gave it.
    RecordingRecord dated = record;
    out.recorded = RecordingDateTime(&dated);
  }
  ui.SetStatus("Copying... " + record.Name());
  ExportRequest request;
  request.entry = entry;
  request.paths = ExportPathsFor(in_scratch.folder, record, in_scratch);
  request.header_name = request.paths.file_name;
  // The copy is the first half of the bar, its digests the second.
  const CopyResult r = ExportRecording(link, record, in_scratch, request, ui);
  if (r.outcome != CopyOutcome::Copied) {
    const char* shown = CopyOutcomeMessage(r.outcome);
    out.problem = shown != nullptr ? shown : (ui.CancelRequested() ? "cancelled" : "not copied");
    if (r.error) out.problem += " " + r.error->Message();
    return false;
  }
  auto digests = DigestFileBoth(ui, r.paths.target, 0, 1);
  if (!digests) {
    out.problem = ui.CancelRequested() ? "cancelled" : "not copied: no digest: " + digests.error().Message();
    return false;
  }
  out.sha1 = digests.value().sha1;
  out.sha256 = digests.value().sha256;
  out.size = r.file_size;
  if (copy.output_sha1) {
    if (const Status written = WriteDigestFile(r.paths.digest, out.sha1); !written) {
      out.problem = "not copied digest file not written: " + written.error().Message();
      return false;
    }
  }
  const auto placed = PlaceInFolder(r.paths, target.Folder(), copy.output_sha1);
  if (!placed) {
    out.problem = "not copied: " + placed.error().Message();
    return false;
  }
  out.file = placed.value();
  out.file_name = fs::path(out.file).filename().string();

  // The second read comes before anything vouches for the copy, so that the
  // manifest and the custody line say what it found.
  if (second_read && !ui.CancelRequested()) {
    if (verifying) verifying();
    const auto again = SecondReadDigest(link, entry, copy, target.Folder(), window);
    if (ui.CancelRequested()) {
      out.second_read_result = "cancelled";
    } else if (!again) {
      out.second_read_result = "failed: " + again.error().context;
      out.problem = "not deleted: " + again.error().context;
    } else if (again.value() != out.sha1) {
      out.second_read_result = "mismatch: SHA-1 " + again.value();
      out.problem = "not deleted: the second read gave SHA-1 " + again.value() + ", the file " + out.sha1;
    } else {
      out.second_read_result = "match";
      out.verified = true;
    }
  } else if (second_read) {
    out.second_read_result = "cancelled";
  }
  if (const Status vouched = target.Vouch(out); !vouched) {
    out.problem = "copied, but the manifest was not written: " + vouched.error().Message();
    return false;
  }
  out.copied = true;
  return out.problem.empty();
}

bool RecordMarkAndDelete(RecorderLink& link, bool delete_verified, IngestLedger& ledger,
                         const JobReporter& window, IngestedRecording& out) {
  if (const Status told = ledger.Append(out); !told) {
    out.problem = "copied, but the custody log was not written: " + told.error().Message();
    return false;
  }
  // Marked only now: a recording marked copied is never offered again.
  if (!link.MarkRecordingCopied(out.entry)) {
    out.problem = "copied, but the recorder did not take the copied mark";
    return false;
  }
  out.marked = true;
  if (!delete_verified || !out.verified || window.CancelRequested()) return out.problem.empty();
  JobQueue doomed;
  doomed.entries.push_back(out.entry);
  SilentReporter silent;
  DeleteJob(link, doomed, silent);
  // Deleted only when the recorder's list, read again, no longer holds it.
  const std::vector<uint32_t> entries{out.entry};
  auto listed = EntriesStillListed(link, entries);
  if (!listed) {
    out.problem = "verified, delete not confirmed: " + listed.error().Message();
    return false;
  }
  out.deleted = listed.value().empty();
  if (!out.deleted) {
    out.problem = "verified, but the recorder did not delete it";
    return false;
  }
  if (const Status told = ledger.Append(out); !told) {
    out.problem = "deleted, but the custody log was not written: " + told.error().Message();
    return false;
  }
  return true;
}

}  // namespace lyr
