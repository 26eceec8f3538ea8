/*
 * Runs one recorder's ingest session. Begin chooses where copies go: the flat archive, after its
 * manifest's torn last line is trimmed, or a new bag named from the serial and the UTC start time.
 * Ingest runs CopyAndVouch for each recording; in the flat layout it goes straight on to the
 * custody line, the copied mark and the delete, while in a bag it stops once the bag has taken the
 * copy. Finish completes the bag only if something was copied and the recorder still answers, then
 * does the deferred steps in the order of `results`. Ledger builds each CustodyEntry and writes it
 * through the SharedCustodyLog, whose mutex keeps sessions that share one archive to one line at a
 * time.
 */
#include "ingest/recorder_ingest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "lyr_version.h"
#include "recordings/device_text.h"
#include "settings/recorder_model.h"

namespace lyr {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// A file that cannot be opened gives an empty string, because getline on a failed stream leaves
// `line` empty.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}
#endif

// Who and where, for the custody lines: read from the environment and the
// system's files, no calls that differ between platforms.
std::string HostName() {
#ifdef _WIN32
  const char* name = std::getenv("COMPUTERNAME");
  return name != nullptr ? name : "";
#else
  // /etc/hostname is read only when /proc gives nothing; if both are empty, the host is empty.
  std::string name = FirstLine("/proc/sys/kernel/hostname");
  if (name.empty()) name = FirstLine("/etc/hostname");
  return name;
#endif
}

// The first of these variables that is set and not empty wins; if none is, the name is empty.
std::string UserName() {
  for (const char* var : {"USER", "LOGNAME", "USERNAME"})
    if (const char* name = std::getenv(var); name != nullptr && *name != '\0') return name;
  return {};
}

// The fields are zero-padded to four and two digits, so a month of 7 is written as "07".
std::string RecordingTime(const RecordingDate& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  return buf;
}

// The payload of a bag: the copies in its data/, an entry each in its
// manifests once Finish writes them. A copy the bag could not take leaves
// data/, or the bag would hold a file its manifests do not name.
class BagTarget final : public IngestTarget {
 public:
  explicit BagTarget(BagBuilder& bag) : bag_(bag), folder_(bag.PayloadFolder()) {}
  const std::string& Folder() const override { return folder_; }
  // If AddPayload fails, the copy is removed, so data/ never holds a file the manifests do not
  // name. A failure to remove it is ignored, and AddPayload's status is what is returned.
  Status Vouch(const IngestedRecording& done) override {
    const Status added = bag_.AddPayload(done.file_name, done.size, FileDigests{done.sha1, done.sha256});
    if (!added) {
      std::error_code ignored;
      fs::remove(done.file, ignored);
    }
    return added;
  }

 private:
  BagBuilder& bag_;
  std::string folder_;
};

}  // namespace

RecorderFacts FactsOf(RecorderModel& model, std::string serial, std::string device) {
  RecorderFacts facts;
  facts.serial = std::move(serial);
  facts.device = std::move(device);
  facts.firmware = FirmwareText(model.FirmwareVersion());
  if (const auto recorder = model.RecorderNow()) {
    // The offset is the recorder's time minus the PC's, so it is positive when the recorder runs
    // ahead; rounding makes 2.6 s come out as 3. A recorder with no valid time leaves the offset
    // empty.
    const auto offset = *recorder - LocalNow();
    facts.clock_offset = std::chrono::round<std::chrono::seconds>(offset).count();
  }
  return facts;
}

// The literal " " and the version macro join at compile time, so the result is program, a space,
// then the version.
std::string IngestSoftwareAgent(const std::string& program) { return program + " " LYR_VERSION_STRING; }

Result<std::shared_ptr<SharedCustodyLog>> SharedCustodyLog::Open(const std::string& archive) {
  LYR_TRY_ASSIGN(CustodyLog log, CustodyLog::Open(archive));
  // The constructor is private, so this uses new rather than make_shared.
  return std::shared_ptr<SharedCustodyLog>(new SharedCustodyLog(std::move(log)));
}

Status SharedCustodyLog::Append(const CustodyEntry& entry) {
  // The lock is held across both the write and `told_`, so `told_` sees lines in the order they
  // were written. A failed Append returns before `told_` is called.
  const std::lock_guard<std::mutex> lock(mutex_);
  LYR_TRY(log_.Append(entry));
  if (told_) told_(CustodyLine(entry));
  return {};
}

// Takes the same lock, so a callback cannot change while an Append is under way.
void SharedCustodyLog::SetTold(std::function<void(const std::string&)> told) {
  const std::lock_guard<std::mutex> lock(mutex_);
  told_ = std::move(told);
}

// The custody line of a recording, with who copied it from which recorder.
class RecorderIngest::Ledger final : public IngestLedger {
 public:
  Ledger(const RecorderIngest& session) : session_(session) {}
  Status Append(const IngestedRecording& done) override {
    CustodyEntry e;
    // One time for the line written and the line told.
    e.time = UtcTimestampNow();
    // Host and user are read again for each line, not once per session.
    e.host = HostName();
    e.user = UserName();
    e.program_version = session_.program_;
    e.recorder_serial = session_.facts_.serial;
    e.firmware = session_.facts_.firmware;
    e.recording_name = Latin1ToUtf8(done.name);
    e.recording_time = RecordingTime(done.recorded);
    // Relative to the archive: it stays true when the archive moves.
    std::error_code ec;
    // If fs::relative fails or gives an empty path, the absolute path is written instead.
    // generic_string writes '/' as the separator on every platform.
    const fs::path relative = fs::relative(done.file, session_.options_.archive, ec);
    e.file_path = ec || relative.empty() ? done.file : relative.generic_string();
    e.size = done.size;
    e.sha256 = done.sha256;
    e.sha1 = done.sha1;
    e.second_read = done.second_read_result;
    e.deleted = done.deleted;
    return session_.custody_->Append(e);
  }

 private:
  const RecorderIngest& session_;
};

RecorderIngest::RecorderIngest(RecorderLink& link, const IngestOptions& options, RecorderFacts facts,
                               std::shared_ptr<SharedCustodyLog> custody, std::string program)
    : link_(link),
      options_(options),
      facts_(std::move(facts)),
      custody_(std::move(custody)),
      program_(IngestSoftwareAgent(program)) {
  copy_.folder = WithTrailingSeparator(options_.archive);
  // With sha1_files set, a digest .txt is placed beside each copy; with mpeg set, copies stay raw
  // MPEG.
  copy_.output_sha1 = options_.sha1_files;
  copy_.device_id = facts_.serial;
  if (options_.mpeg) copy_.mpeg_format = ExportFormat::Raw;
}

RecorderIngest::~RecorderIngest() = default;

Status RecorderIngest::Begin(uint64_t* cut) {
  *cut = 0;
  // In the flat layout the manifest is trimmed before anything is appended; `*cut` receives the
  // number of bytes removed.
  if (!options_.bag) {
    LYR_TRY_ASSIGN(*cut, RepairManifest(options_.archive));
    target_ = std::make_unique<FlatArchive>(options_.archive);
    return {};
  }
  // An empty serial is named "recorder". The time stamp makes the bag names of one recorder differ
  // from session to session.
  const std::string name = SafeRecordingFileName(facts_.serial.empty() ? "recorder" : facts_.serial) + "_" +
                           UtcNowText("%Y%m%dT%H%M%SZ");  // bag names sort by the time they were begun
  LYR_TRY_ASSIGN(BagBuilder bag, BagBuilder::Begin(options_.archive, name));
  bag_.emplace(std::move(bag));
  // BagTarget keeps a reference to the builder held in `bag_`.
  target_ = std::make_unique<BagTarget>(*bag_);
  return {};
}

bool RecorderIngest::Ingest(uint32_t entry, JobReporter& window, IngestedRecording& out,
                            const std::function<void()>& verifying) {
  // `delete_after_verify` also decides whether a second read is made.
  const bool ok =
      CopyAndVouch(link_, entry, copy_, options_.delete_after_verify, *target_, window, out, verifying);
  // Stops here if nothing was copied, or in a bag, where the remaining steps wait for Finish.
  if (!out.copied || bag_) return ok;
  Ledger ledger(*this);
  // A second read that mismatched still gets its custody line and mark, but returns false and is
  // not deleted.
  return RecordMarkAndDelete(link_, options_.delete_after_verify, ledger, window, out) && ok;
}

bool RecorderIngest::Finish(const JobReporter& window, std::vector<IngestedRecording>& results,
                            std::string* problem) {
  if (!bag_) return true;
  bool any = false;
  for (const IngestedRecording& r : results) any = any || r.copied;
  if (!any) {
    // Nothing came: no empty bag is left behind.
    bag_->Abandon();
    bag_.reset();
    return true;
  }
  // A recorder that stopped answering (pulled out halfway) did not complete
  // its session: its bag stays unfinished, nothing of it marked or deleted.
  uint32_t highest = 0;
  // A highest index of 0 is taken to mean the recorder stopped answering. `bag_` is dropped
  // without Finish or Abandon, so the bag stays under its temporary name.
  if (link_.GetHighestIndex(highest) == 0) {
    *problem = "the recorder stopped answering; the bag stays unfinished: " + bag_->Folder();
    bag_.reset();
    for (IngestedRecording& r : results)
      if (r.copied) r.problem = "left in the unfinished bag";
    return false;
  }
  std::vector<std::pair<std::string, std::string>> info;
  // Source-Organization and Contact-Name are written only when they were given.
  if (!options_.source_organization.empty())
    info.emplace_back("Source-Organization", options_.source_organization);
  if (!options_.contact_name.empty()) info.emplace_back("Contact-Name", options_.contact_name);
  info.emplace_back("External-Identifier", facts_.serial);
  info.emplace_back("Bag-Software-Agent", program_);
  std::string sender = "Recorder " + facts_.serial + ", firmware " + facts_.firmware;
  info.emplace_back("X-Recorder-Firmware", facts_.firmware);
  if (facts_.clock_offset) {
    const std::string offset = std::to_string(*facts_.clock_offset);
    info.emplace_back("X-Recorder-Clock-Offset", offset);
    sender += ", clock " + offset + " s against the PC at ingest";
  }
  info.emplace_back("Internal-Sender-Description", sender);
  if (const Status finished = bag_->Finish(std::move(info)); !finished) {
    *problem = "the bag was not completed: " + finished.error().Message();
    return false;
  }
  // The copies are now under the completed bag's data/, so each `r.file` is set there before its
  // custody line is written.
  const std::string data = WithTrailingSeparator(bag_->Folder()) + "data/";
  Ledger ledger(*this);
  bool complete = true;
  for (IngestedRecording& r : results) {
    if (!r.copied) continue;
    r.file = data + r.file_name;
    // Every copied recording is attempted even after one fails; `complete` becomes false if any
    // one does.
    complete = RecordMarkAndDelete(link_, options_.delete_after_verify, ledger, window, r) && complete;
  }
  return complete;
}

void RecorderIngest::Leave() { bag_.reset(); }

std::string RecorderIngest::Package() const { return bag_ ? bag_->Folder() : options_.archive; }

}  // namespace lyr
