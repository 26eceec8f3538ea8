#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace lyr {

struct IngestedRecording;

struct IngestOptions {
  std::string archive;      // archive folder
  bool bag = false;         // a BagIt package per recorder session (else the flat layout)
  bool mpeg = false;        // raw MPEG instead of Broadcast WAVE
  bool sha1_files = false;  // a SHA-1 .txt beside each file
  bool delete_after_verify = false;
  std::string source_organization, contact_name;  // bag-info
  std::string sysfs_root;                         // empty: DefaultSysfsRoot()
  std::string program = "lyr-manager";            // who ingests, for the bag and the custody log
};

enum class RecorderIngestState { Waiting, Copying, Verifying, Finished, Failed, Gone };

struct RecorderIngestRow {
  std::string serial, device, firmware;
  uint32_t waiting = 0, done = 0;  // recordings still to ingest / ingested this session
  int percent = 0;                 // current recording
  RecorderIngestState state = RecorderIngestState::Waiting;
  std::string last_error;  // empty when none
  std::string package;     // bag or folder path for this session
};

// Called on the station's worker threads; must not block.
class IngestObserver {
 public:
  virtual ~IngestObserver() = default;
  virtual void RecorderChanged(const RecorderIngestRow& row) = 0;
  virtual void CustodyAppended(const std::string& json_line) = 0;
  // A recording's outcome, once it is final (in a bag: once the bag is complete).
  virtual void RecordingIngested(const RecorderIngestRow& row, const IngestedRecording& done) {
    (void)row;
    (void)done;
  }
};

// Serves every recorder plugged in, each on its own worker with its own link:
// a slow or failing recorder holds up only itself.
class IngestStation {
 public:
  IngestStation(IngestOptions options, IngestObserver& observer);
  ~IngestStation();  // stops and joins
  IngestStation(const IngestStation&) = delete;
  IngestStation& operator=(const IngestStation&) = delete;

  Status Start();  // starts watching; every recorder found gets its own worker and link
  void Stop();     // cancels every worker, joins them; safe to call twice
  std::vector<RecorderIngestRow> Rows() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lyr
