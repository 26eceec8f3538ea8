// lyrctl list: the recordings on the recorder, as the recordings list shows them.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "recording_selection.h"
#include "text_output.h"

namespace lyrctl {
namespace {

// Names the codec for both the JSON "codec" field and the table's Codec column. A codec that is
// neither linear PCM nor MPEG-1 Layer II is shown as its id in hex, so an id of 255 reads "0xFF".
std::string CodecText(const lyr::RecordingRecord& r) {
  if (r.IsLinearPcm()) return "PCM";
  if (r.IsMpegLayer2()) return "MPEG-1 Layer II";
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%X", r.CodecId());
  return buf;
}

// For PCM the Bits/rate column gives the sample width. Otherwise it gives the bit rate in whole
// kbit/s, and the integer division drops the remainder: 128000 shows as "128 kbit/s" and 127999 as
// "127 kbit/s".
std::string RateText(const lyr::RecordingRecord& r) {
  char buf[32];
  if (r.IsLinearPcm())
    std::snprintf(buf, sizeof buf, "%u bit", r.BitsPerSample());
  else
    std::snprintf(buf, sizeof buf, "%u kbit/s", r.BitRate() / 1000);
  return buf;
}

// Opens the recorder and loads its full catalogue before printing anything. The same rows, in the
// same order, are then written either as one JSON object or as a fixed-width table followed by a
// count line.
lyr::Status RunList(const GlobalOptions& options) {
  LYR_TRY_ASSIGN(RecorderSession session, OpenRecorderSession(options));
  lyr::RecordingCatalogue catalogue(*session.link);
  LYR_TRY(LoadWholeCatalogue(catalogue));

  if (options.json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : catalogue.Rows()) {
      const lyr::RecordingRecord& r = row.record;
      // RecordingDateTime takes a pointer, so it gets a copy and never the const record held by
      // the catalogue.
      lyr::RecordingRecord dated = r;
      const lyr::RecordingDate d = lyr::RecordingDateTime(&dated);
      // Each row carries both the display strings (duration, time, date) and the record's raw
      // numbers, so a JSON reader need not parse the display text.
      rows.push_back({{"entry", row.entry},
                      {"name", DeviceJsonText(row.name)},
                      {"duration", row.duration},
                      {"time", row.time},
                      {"date", row.date},
                      {"date_time_iso", IsoDateTime(d)},
                      {"duration_seconds", lyr::RecordingDurationSeconds(r)},
                      {"codec", CodecText(r)},
                      {"codec_id", r.CodecId()},
                      {"sample_rate", r.SampleRate()},
                      {"bit_rate", r.BitRate()},
                      {"bits_per_sample", r.BitsPerSample()},
                      {"channels", r.Channels()},
                      {"size", r.DataSize()},
                      {"copied", row.copied},
                      {"text", DeviceJsonText(r.FreeText())}});
    }
    // The rows are wrapped with the device path. An empty catalogue still gives "recordings": [].
    PrintJson({{"device", LocalJsonText(session.device_path)}, {"recordings", rows}});
    return {};
  }
  // The header widths match the row format below. The 12-column Index heading lines up with
  // PadShown's 12 columns in the rows.
  std::printf("%-8s %-12s %-8s %-8s %-8s %-16s %6s %-12s %-6s %11s %s\n", "Entry", "Index", "Duration",
              "Time", "Date", "Codec", "Rate", "Bits/rate", "Ch", "Size", "Copied");
  for (const auto& row : catalogue.Rows()) {
    const lyr::RecordingRecord& r = row.record;
    // Padded by columns, not bytes: "é" is two bytes in UTF-8.
    std::printf("%-8u %s %-8s %-8s %-8s %-16s %6u %-12s %-6s %11u %s\n", row.entry,
                PadShown(DeviceShownText(row.name), 12).c_str(), row.duration.c_str(), row.time.c_str(),
                row.date.c_str(), CodecText(r).c_str(), r.SampleRate(), RateText(r).c_str(),
                r.Channels() < 2 ? "mono" : "stereo", r.DataSize(), row.copied ? "yes" : "no");
  }
  // The count line pluralises by count: 1 gives "1 recording", and 0 or 2 give "0 recordings" or
  // "2 recordings".
  std::printf("%zu recording%s\n", catalogue.RowCount(), catalogue.RowCount() == 1 ? "" : "s");
  return {};
}

}  // namespace

// Adds only the help footer. The returned RunList is what the caller runs once the global options
// are parsed.
CommandRun AddListCommand(CLI::App& cmd) {
  cmd.footer("Example: lyrctl list --json");
  return RunList;
}

}  // namespace lyrctl
