#pragma once
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace lyr {

// One recording handed from a recorder into the archive.
struct CustodyEntry {
  std::string time;             // UTC, ISO 8601 ("2026-12-11T12:40:00Z"); empty: now
  std::string host;             // the PC
  std::string user;             // who ran the ingest
  std::string program_version;  // lyr-manager / lyrctl version
  std::string recorder_serial;  // the USB serial
  std::string firmware;         // the recorder's firmware version
  std::string recording_name;   // as the recorder names it (UTF-8)
  std::string recording_time;   // the recorder's own date and time for it
  std::string file_path;        // where the copy is
  uint64_t size = 0;            // its bytes
  std::string sha256;           // lowercase hexadecimal
  std::string sha1;
  std::string second_read;  // the second read's result: "match", "mismatch", "skipped", ...
  bool deleted = false;     // whether the recording was deleted from the recorder
};

// custody.log in the archive folder: one JSON object per line, appended
// whole and synced before Append returns; nothing in it is ever rewritten.
class CustodyLog {
 public:
  static constexpr const char* kFileName = "custody.log";

  // Opens (makes when missing) the log in `archive_folder`. A last line cut
  // short by a crash is cut away first, so every line stays whole JSON.
  static Result<CustodyLog> Open(const std::string& archive_folder);

  Status Append(const CustodyEntry& entry);
  const std::string& path() const { return path_; }

 private:
  explicit CustodyLog(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The entry as the one JSON line Append writes (with its newline).
std::string CustodyLine(const CustodyEntry& entry);
// A text as a JSON string, quotes included: control characters escaped,
// UTF-8 kept as it is, invalid UTF-8 bytes replaced by U+FFFD.
std::string JsonQuote(const std::string& text);
// The time now in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcTimestampNow();
// The time now in UTC, formatted by strftime's `format`.
std::string UtcNowText(const char* format);

}  // namespace lyr
