// lyrctl ingest: archives every recording not yet marked copied into a
// folder, with a SHA-1 manifest (or a bag per recorder), a custody line per
// recording, and optionally deletes from the recorder what a second read
// proved identical. With --watch the ingest station serves every recorder
// plugged in, each on its own.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_support.h"
#include "ingest/ingest_station.h"
#include "ingest/recorder_ingest.h"
#include "link/link_commands.h"
#include "recording_selection.h"
#include "terminal_window.h"
#include "text_output.h"
#include "transfer/transfer_jobs.h"

namespace lyrctl {
namespace {

// CLI11 writes these fields while parsing the options declared in AddIngestCommand. The same
// values drive both a single ingest and --watch.
struct IngestArgs {
  std::string folder;
  bool sha1 = false;
  bool watch = false;
  bool delete_after_verify = false;
  bool quiet = false;
  bool bag = false;
  bool raw_mpeg = false;
  std::string source_organization;
  std::string contact_name;
};

// This is the one translation of the command line into the ingest library's options, used by
// IngestRecorder and by the watch station alike. The program name written with the archive is
// always "lyrctl".
lyr::IngestOptions StationOptions(const IngestArgs& args) {
  lyr::IngestOptions o;
  o.archive = args.folder;
  o.bag = args.bag;
  o.mpeg = args.raw_mpeg;
  o.sha1_files = args.sha1;
  o.delete_after_verify = args.delete_after_verify;
  o.source_organization = args.source_organization;
  o.contact_name = args.contact_name;
  o.program = "lyrctl";
  return o;
}

// A recording's line in --json.
nlohmann::json RecordingJson(const lyr::IngestedRecording& one) {
  // A recording counts as placed only when a file was written for it. Otherwise "file" and "sha1"
  // are JSON null rather than empty strings.
  const bool placed = !one.file.empty();
  return {
      {"entry", one.entry},
      {"name", DeviceJsonText(one.name)},
      {"file", placed ? nlohmann::json(LocalJsonText(one.file)) : nlohmann::json(nullptr)},
      {"sha1", placed ? nlohmann::json(one.sha1) : nlohmann::json(nullptr)},
      {"verified", one.verified},
      {"deleted", one.deleted},
      {"error", one.problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(LocalJsonText(one.problem))}};
}

// A recording's outcome as lyrctl has always told it: the problem on
// stderr, the archived copy on stdout.
void PrintRecording(const lyr::IngestedRecording& one, bool quiet) {
  // A problem goes to stderr even with --quiet or --json. Only the success line is held back.
  if (!one.problem.empty())
    std::fprintf(stderr, "%s: %s\n", DeviceShownText(one.name).c_str(), LocalShownText(one.problem).c_str());
  if (!quiet && !one.file.empty())
    std::printf("%-12s %s  %s%s\n", DeviceShownText(one.name).c_str(), one.sha1.c_str(),
                LocalShownText(one.file).c_str(), one.deleted ? " (verified, deleted)" : "");
}

// SIGINT or SIGTERM outside a job: the run stops before the next recording.
// While a job runs, the terminal's runner takes them as its cancel.
volatile sig_atomic_t g_stop = 0;
// The handler does nothing but set the sig_atomic_t flag. The loops in IngestRecorder and RunWatch
// poll that flag.
void OnStop(int) { g_stop = 1; }

// StopSignals installs OnStop for SIGINT and SIGTERM while it lives and puts the previous handlers
// back when destroyed. The constructor clears g_stop, so a stop left over from before does not end
// a new run. Copying is deleted so the old handlers are restored exactly once.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    g_stop = 0;
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// Ingests every recording of an open recorder not yet marked copied. False
// when something was not ingested (or deleted when asked).
bool IngestRecorder(lyr::RecorderLink& link, lyr::RecorderModel& model, const RecorderSession& where,
                    const GlobalOptions& options, const IngestArgs& args, nlohmann::json& report,
                    bool* cancelled) {
  // The whole catalogue is loaded before anything is copied. If loading fails, the archive is left
  // untouched and the recorder counts as not ingested.
  lyr::RecordingCatalogue catalogue(link);
  if (const lyr::Status loaded = LoadWholeCatalogue(catalogue); !loaded) {
    std::fprintf(stderr, "lyrctl: %s\n", FailureText(loaded.error()).c_str());
    return false;
  }
  const auto custody = lyr::SharedCustodyLog::Open(args.folder);
  if (!custody) {
    std::fprintf(stderr, "lyrctl: %s\n", LocalShownText(custody.error().Message()).c_str());
    return false;
  }
  // The custody log is opened once for the archive folder and handed to the session. The session
  // appends a line per recording to it.
  lyr::RecorderIngest session(link, StationOptions(args),
                              lyr::FactsOf(model, RecorderDeviceId(where.device_path), where.device_path),
                              custody.value(), "lyrctl");
  uint64_t cut = 0;
  // Begin reports, through `cut`, how many bytes of a truncated last manifest line it removed.
  // Zero means the manifest ended cleanly.
  if (const lyr::Status begun = session.Begin(&cut); !begun) {
    std::fprintf(stderr, "lyrctl: %s\n", LocalShownText(begun.error().Message()).c_str());
    return false;
  }
  // A last line cut short would take the new line onto its own: it went.
  if (cut != 0)
    std::fprintf(stderr,
                 "lyrctl: %s: removed a cut last line (%llu bytes); check the archive with sha1sum -c\n",
                 LocalShownText(lyr::WithTrailingSeparator(args.folder) + lyr::kManifestName).c_str(),
                 static_cast<unsigned long long>(cut));
  // Nothing but JSON on stdout, and no progress lines beside it.
  const bool quiet = args.quiet || options.json;
  // `complete` turns false only on a failed bag Finish or on a recording whose result carries a
  // problem, both checked below.
  bool complete = true;
  size_t skipped = 0;
  std::vector<lyr::IngestedRecording> results;
  // Two stops are checked here. `*cancelled` is set when a job returns kJobCancelled, and g_stop
  // is set by a signal that arrived between jobs.
  for (size_t i = 0; i < catalogue.RowCount() && !*cancelled; ++i) {
    if (g_stop) {
      *cancelled = true;
      break;
    }
    const lyr::RecordingRow& row = catalogue.Row(i);
    // A row already marked copied is counted as skipped and never read again.
    if (row.copied) {
      ++skipped;
      continue;
    }
    lyr::IngestedRecording one;
    one.entry = row.entry;
    one.name = row.name;
    // Each recording gets its own progress window, sized to the recording's data so the percentage
    // can be computed. With `quiet` set, the window shows no progress.
    TerminalWindow window(Answer::No, row.record.DataSize(), quiet);
    window.SetStatus(lyr::kJobTitle);
    const int result = RunJobOnTerminal(
        window, [&](lyr::JobReporter& reporter) { return session.Ingest(row.entry, reporter, one); });
    // A cancelled recording is still pushed to the results, so its partial outcome is reported and
    // counted.
    if (result == lyr::kJobCancelled) *cancelled = true;
    results.push_back(one);
    // In a bag a recording is final once the bag is.
    if (!args.bag) PrintRecording(one, args.quiet || options.json);
  }
  // In a bag, outcomes are printed only after Finish or Leave, because both can still set a
  // recording's problem. On cancel, the package path is read before Leave, so the message can name
  // it.
  if (args.bag) {
    std::string problem;
    const lyr::SilentReporter unseen;
    if (*cancelled) {
      // Nothing of an unfinished bag is marked or deleted; its copies stay in it.
      const std::string left = session.Package();
      session.Leave();
      // Only recordings that were copied get the note naming the unfinished bag. Those that failed
      // earlier keep their own problem.
      for (auto& one : results)
        if (one.copied) one.problem = "left in the unfinished bag " + left;
    } else if (!session.Finish(unseen, results, &problem) && !problem.empty()) {
      std::fprintf(stderr, "lyrctl: %s\n", LocalShownText(problem).c_str());
      complete = false;
    }
    for (const auto& one : results) PrintRecording(one, args.quiet || options.json);
  }
  // `ingested` counts placed files and `deleted` counts deleted recordings. A single result with a
  // problem makes the whole run incomplete.
  size_t ingested = 0, deleted = 0;
  for (const auto& one : results) {
    ingested += !one.file.empty();
    deleted += one.deleted;
    complete = complete && one.problem.empty();
    if (options.json) report.push_back(RecordingJson(one));
  }
  if (!options.json && !args.quiet)
    std::printf("ingested %zu, deleted %zu, already copied %zu\n", ingested, deleted, skipped);
  std::fflush(stdout);
  return complete;
}

// The empty string is returned only for a value outside the enumerators listed here.
const char* StateText(lyr::RecorderIngestState state) {
  switch (state) {
    case lyr::RecorderIngestState::Waiting:
      return "waiting";
    case lyr::RecorderIngestState::Copying:
      return "copying";
    case lyr::RecorderIngestState::Verifying:
      return "verifying";
    case lyr::RecorderIngestState::Finished:
      return "finished";
    case lyr::RecorderIngestState::Failed:
      return "failed";
    case lyr::RecorderIngestState::Gone:
      return "unplugged";
  }
  return "";
}

// Copying and Verifying are the states in which a stop cuts a recorder off mid-work. Interrupted,
// the throttled redraw and the unplug check all use this test.
bool Busy(lyr::RecorderIngestState state) {
  return state == lyr::RecorderIngestState::Copying || state == lyr::RecorderIngestState::Verifying;
}

// What the station tells lyrctl: on a terminal one live line per recorder
// (on stderr, redrawn in place); the outcomes as lines, as a single ingest
// prints them; with --json only the report at the end.
class WatchTerminal final : public lyr::IngestObserver {
 public:
  // Live lines are drawn only when stderr is a terminal and neither --quiet nor --json is given. A
  // pipe gets plain event lines only.
  WatchTerminal(const GlobalOptions& options, const IngestArgs& args)
      : json_(options.json),
        quiet_(args.quiet || options.json),
        live_(!args.quiet && !options.json && ::isatty(STDERR_FILENO) == 1) {}

  // Station threads can call this concurrently, so every member is used under `mutex_`.
  void RecorderChanged(const lyr::RecorderIngestRow& row) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Session& s = sessions_[row.serial];
    const lyr::RecorderIngestState before = s.row.state;
    // A session starts fresh on the first report for a serial, whose default row has an empty
    // serial. It also starts fresh when a known serial comes back to Waiting with nothing done
    // after another state, as when the same recorder is plugged in again. Its counters and order
    // are then reset.
    const bool fresh = s.row.serial.empty() || (row.state == lyr::RecorderIngestState::Waiting &&
                                                row.done == 0 && before != lyr::RecorderIngestState::Waiting);
    if (fresh) {
      s = Session{};
      s.order = next_order_++;
    }
    s.row = row;
    if (Busy(row.state)) s.was_busy = true;
    if (row.state == lyr::RecorderIngestState::Failed) s.failed = true;
    // Being unplugged counts as a failure only while copying or verifying. Unplugging a waiting or
    // finished recorder does not.
    if (row.state == lyr::RecorderIngestState::Gone && Busy(before)) s.failed = true;
    if (fresh && !quiet_)
      Event("recorder " + DeviceShownText(row.serial) + " at " + LocalShownText(row.device), stdout);
    // Events are printed only on a change of state, so repeated progress reports in one state only
    // redraw the live lines.
    if (row.state != before) {
      if (row.state == lyr::RecorderIngestState::Finished && !quiet_)
        Event("recorder " + DeviceShownText(row.serial) + ": ingested " + std::to_string(s.ingested) +
                  ", deleted " + std::to_string(s.deleted),
              stdout);
      if (row.state == lyr::RecorderIngestState::Failed && !json_)
        Event("lyrctl: recorder " + DeviceShownText(row.serial) + ": " + LocalShownText(row.last_error),
              stderr);
      if (row.state == lyr::RecorderIngestState::Gone && !json_)
        Event("lyrctl: recorder " + DeviceShownText(row.serial) + " was unplugged", stderr);
    }
    // This redraw may be throttled, while event and recording lines force theirs.
    Draw(false);
  }

  // Custody lines are not shown by lyrctl.
  void CustodyAppended(const std::string&) override {}

  // The counts kept here feed the "ingested N, deleted N" line printed when the recorder's session
  // reaches Finished.
  void RecordingIngested(const lyr::RecorderIngestRow& row, const lyr::IngestedRecording& done) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Session& s = sessions_[row.serial];
    s.ingested += !done.file.empty();
    s.deleted += done.deleted;
    if (!done.problem.empty()) s.failed = true;
    // With --json, each recording goes into the report tagged with its recorder's serial, and
    // nothing is printed now.
    if (json_) {
      nlohmann::json one = RecordingJson(done);
      one["serial"] = DeviceJsonText(row.serial);
      report_.push_back(std::move(one));
      return;
    }
    // The live lines are taken away first, so the outcome line stays above the redrawn status
    // instead of being overwritten.
    Clear();
    PrintRecording(done, quiet_);
    std::fflush(stdout);
    Draw(true);
  }

  // Whether a recorder was stopped in the middle of its recordings, and
  // whether every session so far ended with everything done.
  bool Interrupted() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A session still copying or verifying when this is called means a recorder was stopped
    // mid-work.
    for (const auto& [serial, s] : sessions_)
      if (Busy(s.row.state)) return true;
    return false;
  }
  // This reads the failed flag of each session as kept in the map. A fresh start of the same
  // serial replaces the session with one whose flag is false.
  bool Complete() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [serial, s] : sessions_)
      if (s.failed) return false;
    return true;
  }
  // There is one entry per serial, in the map's order of serials rather than the order in which
  // recorders appeared.
  nlohmann::json Report() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json recorders = nlohmann::json::array();
    for (const auto& [serial, s] : sessions_)
      recorders.push_back(
          {{"serial", DeviceJsonText(s.row.serial)},
           {"device", LocalJsonText(s.row.device)},
           {"firmware", s.row.firmware},
           {"done", s.row.done},
           {"waiting", s.row.waiting},
           {"state", StateText(s.row.state)},
           {"error", s.row.last_error.empty() ? nlohmann::json(nullptr)
                                              : nlohmann::json(LocalJsonText(s.row.last_error))},
           {"package", LocalJsonText(s.row.package)}});
    return {{"ingested", report_}, {"recorders", recorders}};
  }
  // A last forced draw leaves the final state on screen. Zeroing `drawn_` keeps any later Clear
  // from erasing it.
  void Finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    Draw(true);
    drawn_ = 0;
  }

 private:
  // Session is the per-serial state behind the live line. `order` keeps the place where a recorder
  // first appeared, and `failed` survives later state changes until a fresh start.
  struct Session {
    lyr::RecorderIngestRow row;
    size_t order = 0;
    size_t ingested = 0, deleted = 0;
    bool was_busy = false;
    bool failed = false;
  };

  // The line is printed where the live lines were, and the live lines are redrawn below it.
  void Event(const std::string& line, FILE* to) {
    Clear();
    std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
    Draw(true);
  }
  // Takes the live lines away, so that a line printed now stays.
  void Clear() {
    if (!live_ || drawn_ == 0) return;
    // The escape sequence moves the cursor up `drawn_` lines, returns to the first column and
    // erases to the end of the screen. For example, with 3 lines drawn it sends ESC[3A.
    std::fprintf(stderr, "\x1b[%zuA\r\x1b[J", drawn_);
    drawn_ = 0;
  }
  void Draw(bool now) {
    if (!live_) return;
    const auto t = std::chrono::steady_clock::now();
    // An unforced redraw is dropped within 100 ms of the last one. It always goes through when
    // nothing is on screen yet.
    if (!now && drawn_ != 0 && t - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = t;
    Clear();
    std::vector<const Session*> shown;
    for (const auto& [serial, s] : sessions_) shown.push_back(&s);
    std::sort(shown.begin(), shown.end(),
              [](const Session* a, const Session* b) { return a->order < b->order; });
    for (const Session* s : shown) {
      const lyr::RecorderIngestRow& r = s->row;
      std::string line = PadShown(DeviceShownText(r.serial), 16) + " " + std::to_string(r.done) + " done, " +
                         std::to_string(r.waiting) + " waiting  " + std::to_string(r.percent) + "%  " +
                         StateText(r.state);
      if (!r.last_error.empty()) line += "  " + LocalShownText(r.last_error);
      // ESC[K erases whatever remained of a longer line drawn there before.
      std::fprintf(stderr, "%s\x1b[K\n", line.c_str());
    }
    drawn_ = shown.size();
    std::fflush(stderr);
  }

  const bool json_, quiet_, live_;
  mutable std::mutex mutex_;
  std::map<std::string, Session> sessions_;
  size_t next_order_ = 0;
  size_t drawn_ = 0;
  // `last_draw_` starts at the clock's epoch, so the first unforced draw is never throttled.
  std::chrono::steady_clock::time_point last_draw_{};
  nlohmann::json report_ = nlohmann::json::array();
};

// The station works on its own threads and reports through `terminal`. This thread only polls
// g_stop every 100 ms.
lyr::Status RunWatch(const GlobalOptions& options, const IngestArgs& args, nlohmann::json& out) {
  WatchTerminal terminal(options, args);
  lyr::IngestStation station(StationOptions(args), terminal);
  if (const lyr::Status started = station.Start(); !started)
    return Failure("cannot start the ingest station: " + LocalShownText(started.error().Message()));
  if (!args.quiet && !options.json) std::fprintf(stderr, "waiting for recorders (Ctrl+C to stop)\n");
  // A stalled or failing recorder fails only itself: the watch goes on until stopped.
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Interrupted is read before Stop, from the states as they stood when the stop came.
  const bool interrupted = terminal.Interrupted();
  station.Stop();
  terminal.Finish();
  out = terminal.Report();
  // A cancel is reported in place of a failure, even when some recordings also failed.
  if (interrupted) return Cancelled("ingest cancelled");
  return terminal.Complete() ? lyr::Status{} : Failure("not every recording was ingested");
}

// The archive folder is made before either mode starts. The stop handlers stay installed for the
// whole run and are restored on every return path.
lyr::Status RunIngest(const GlobalOptions& options, const IngestArgs& args) {
  if (lyr::Status made = lyr::MakeExportFolder(args.folder); !made)
    return Failure("cannot use the folder " + LocalShownText(made.error().Message()));
  nlohmann::json report = nlohmann::json::array();
  lyr::Status status;
  const StopSignals stop_signals;
  if (args.watch) {
    nlohmann::json watched;
    status = RunWatch(options, args, watched);
    if (options.json) {
      // In watch mode the JSON report carries `complete` from the final status, so a cancelled run
      // reads false.
      watched["complete"] = status.ok();
      PrintJson(watched);
    }
    std::fflush(stdout);
    return status;
  }
  LYR_TRY_ASSIGN(RecorderSession session, OpenRecorderSession(options));
  bool cancelled = false;
  const bool complete =
      IngestRecorder(*session.link, *session.model, session, options, args, report, &cancelled);
  // As in watch mode, a cancel wins over an incomplete run.
  if (cancelled)
    status = Cancelled("ingest cancelled");
  else if (!complete)
    status = Failure("not every recording was ingested");
  if (options.json) PrintJson({{"ingested", report}, {"complete", status.ok()}});
  return status;
}

}  // namespace

CommandRun AddIngestCommand(CLI::App& cmd) {
  // The arguments live in a shared_ptr captured by the returned run. The storage CLI11 writes into
  // then outlives this function until the command runs.
  auto args = std::make_shared<IngestArgs>();
  cmd.add_option("--to", args->folder, "Archive folder; manifest.sha1 there gets a line per recording")
      ->required();
  cmd.add_flag("--sha1", args->sha1, "Also write a SHA-1 digest file (.txt) beside each file");
  cmd.add_flag("--watch", args->watch, "Keep running and ingest every recorder plugged in, each on its own");
  cmd.add_flag("--delete-after-verify", args->delete_after_verify,
               "Delete a recording once a second read from the recorder has the file's SHA-1");
  cmd.add_flag(
      "--bag", args->bag,
      "Write a BagIt package (SHA-256 and SHA-1 manifests) per recorder session instead of the flat folder");
  cmd.add_flag("--raw-mpeg", args->raw_mpeg,
               "Keep MPEG recordings as their bare stream (.mp2), not Broadcast WAVE");
  cmd.add_option("--source-organization", args->source_organization, "Source-Organization of each bag");
  cmd.add_option("--contact-name", args->contact_name, "Contact-Name of each bag");
  cmd.add_flag("--quiet", args->quiet, "Print only errors");
  cmd.footer(
      "Every recording ingested gets a line in custody.log in the archive folder.\n"
      "Example: lyrctl ingest --to /srv/archive --delete-after-verify\n"
      "Check the archive later with: cd /srv/archive && sha1sum -c manifest.sha1");
  return [args](const GlobalOptions& options) { return RunIngest(options, *args); };
}

}  // namespace lyrctl
