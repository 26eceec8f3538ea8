#pragma once
// One recorder's ingest session: its recordings into the flat archive or
// into a bag of its own, each with its custody line.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/bag.h"
#include "archive/custody_log.h"
#include "ingest/ingest_station.h"
#include "ingest/ingest_steps.h"

namespace lyr {

class RecorderModel;

// Who the recorder is, as the custody lines and the bag name it.
struct RecorderFacts {
  std::string serial;    // the USB serial discovery reads
  std::string device;    // its disk
  std::string firmware;  // "V6.021"
  // The recorder's clock against the PC's at ingest, seconds; empty when
  // the recorder's clock reads as no valid date.
  std::optional<long long> clock_offset;
};

// The facts of a recorder whose connection sequence has run.
RecorderFacts FactsOf(RecorderModel& model, std::string serial, std::string device);

// "lyrctl 1.4.0": the program that ingests, for the bag and the custody log.
std::string IngestSoftwareAgent(const std::string& program);

// custody.log shared by every session writing to one archive: one line at a
// time, each told to `told` (when set) once it is on the disk.
class SharedCustodyLog {
 public:
  static Result<std::shared_ptr<SharedCustodyLog>> Open(const std::string& archive);
  Status Append(const CustodyEntry& entry);
  void SetTold(std::function<void(const std::string&)> told);

 private:
  explicit SharedCustodyLog(CustodyLog log) : log_(std::move(log)) {}
  std::mutex mutex_;
  CustodyLog log_;
  std::function<void(const std::string&)> told_;
};

// The recordings of one session. Begin before the first, Finish after the
// last; in the flat layout each recording is complete (custody line, mark,
// delete) when Ingest returns, in a bag these wait for the bag to be
// complete, so that nothing is marked or deleted that only an unfinished
// bag holds.
class RecorderIngest {
 public:
  RecorderIngest(RecorderLink& link, const IngestOptions& options, RecorderFacts facts,
                 std::shared_ptr<SharedCustodyLog> custody, std::string program);
  ~RecorderIngest();
  RecorderIngest(const RecorderIngest&) = delete;
  RecorderIngest& operator=(const RecorderIngest&) = delete;

  // The flat archive's manifest repaired (the bytes cut from a torn last
  // line in `*cut`), or the session's bag begun.
  Status Begin(uint64_t* cut);
  // One recording; false when something asked for was not done (`out` says
  // what). In a bag, `out` is final only after Finish.
  bool Ingest(uint32_t entry, JobReporter& window, IngestedRecording& out,
              const std::function<void()>& verifying = {});
  // Completes the bag and then records, marks and deletes what it holds;
  // updates `results` (the recordings Ingest gave, in order). Without a bag
  // there is nothing to do. False when something was not done; a bag that
  // could not be completed stays under its temporary name.
  bool Finish(const JobReporter& window, std::vector<IngestedRecording>& results, std::string* problem);
  // The session ended early: a bag stays under its temporary name with what
  // it holds (nothing of it marked or deleted).
  void Leave();

  // The bag or the archive folder of this session.
  std::string Package() const;

 private:
  class Ledger;
  RecorderLink& link_;
  IngestOptions options_;
  RecorderFacts facts_;
  std::shared_ptr<SharedCustodyLog> custody_;
  std::string program_;
  CopyOptions copy_;
  std::unique_ptr<IngestTarget> target_;
  std::optional<BagBuilder> bag_;
};

}  // namespace lyr
