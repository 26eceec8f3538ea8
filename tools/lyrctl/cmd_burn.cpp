// lyrctl burn-audio and burn-data: the audio CD and data disc jobs behind a
// terminal, with the disc check before them; burn-data --image writes the
// same disc as an ISO 9660 image file with no writer at all.
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "burn/burn_jobs.h"
#include "burn/disc_check.h"
#include "burn/tools_burn_runner.h"
#include "cli_support.h"
#include "platform/host_files.h"
#include "recording_selection.h"
#include "terminal_window.h"
#include "text_output.h"
#include "transfer/temporary_files.h"
#include "transfer/transfer_jobs.h"

namespace lyrctl {
namespace {

// Both commands share one set of arguments; a field the command doesn't register keeps its
// default. Both formats default to BWF, and the converter defaults to soxr.
struct BurnArgs {
  std::string drive;
  std::string label;
  std::string image;
  std::string temp;
  lyr::ExportFormat mpeg_format = lyr::ExportFormat::Bwf;
  lyr::ExportFormat pcm_format = lyr::ExportFormat::Bwf;
  bool sha1 = false;
  bool yes = false;
  bool no = false;
  bool quiet = false;
  lyr::burn::CdConverter converter = lyr::burn::CdConverter::Soxr;
  std::vector<std::string> recordings;
};

// The "Burning" window on the terminal: the job's status and bar on the
// terminal window, its log lines on stderr.
class TerminalBurnWindow final : public lyr::burn::BurnReporter {
 public:
  // window_ is a reference to the reporter that RunJobOnTerminal passes to its job, so this object
  // must not outlive that call.
  TerminalBurnWindow(lyr::JobReporter& window, bool quiet) : window_(window), quiet_(quiet) {}
  // A status or a bar value the window already shows is not sent again.
  void SetStatus(const std::string& text) override {
    if (text == status_) return;
    status_ = text;
    window_.SetStatus(text);
  }
  void SetProgress(int percent) override {
    // percent_ starts at -1, so the first value, even 0, is always forwarded.
    if (percent == percent_) return;
    percent_ = percent;
    window_.SetProgress(percent);
  }
  void Message(const std::string& text, const std::string& caption, lyr::MessageIcon icon) override {
    window_.Message(text, caption, icon);
  }
  bool CancelRequested() const override { return window_.CancelRequested(); }
  // Nothing is kept to clear: AppendLog sends each line straight on as a status.
  void ClearLog() override {}
  // A log entry of several lines (a writer's error) is shown a line at a time.
  void AppendLog(const std::string& text) override {
    // Log text is dropped under --quiet or --json. Otherwise it is split on '\n', with trailing
    // '\r' and spaces trimmed and any inner '\r' turned into a space. Empty lines are skipped.
    // "a\r\n\nb " becomes the statuses "a" then "b", and repeats are dropped by SetStatus.
    if (quiet_) return;
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(at, nl - at);
      at = nl + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      for (char& c : line)
        if (c == '\r') c = ' ';
      if (!line.empty()) SetStatus(line);
    }
  }
  // result_ stays -1 until the job reports Finished.
  void Finished(int result) override { result_ = result; }
  int result() const { return result_; }

 private:
  lyr::JobReporter& window_;
  const bool quiet_;
  std::string status_;
  int percent_ = -1;
  int result_ = -1;
};

Answer AnswerOf(const BurnArgs& args) {
  // --yes is tested first, though CommonOptions already makes --yes and --no exclusive.
  return args.yes ? Answer::Yes : args.no ? Answer::No : Answer::AskTerminal;
}

// A failure, with what the tool said about it when it said something.
lyr::Error ToolFailure(const std::string& what, const std::string& said) {
  return Failure(said.empty() ? what : what + ": " + LocalShownText(said));
}

// A private folder for the job's temporary files, removed with them.
lyr::Result<lyr::TemporaryFolder> MakeJobFolder(const std::string& parent) {
  // An empty --temp falls back to the shared temporary-files folder; the folder name starts with
  // "lyr-burn-".
  return lyr::TemporaryFolder::Make(parent.empty() ? lyr::TemporaryFilesFolder() : parent, "lyr-burn-");
}

// The writer to use: --drive, else the first writer the scan finds.
lyr::Result<uint32_t> ChooseDrive(lyr::burn::BurnerTools& tools, const std::string& drive) {
  // The writer kind is checked before any scan, so a machine with no writer program fails without
  // running one.
  if (tools.Writer() == lyr::burn::WriterKind::kNone)
    return Failure("no disc writer found (cdrecord, cdrskin or wodim; LYR_CDRECORD names another)");
  lyr::burn::BurnerDrives drives(tools);
  if (!drives.ScanBurnerDrives()) return ToolFailure("the drive scan failed", tools.LastToolError());
  // A --drive address is parsed only after the scan succeeds and is not matched against the
  // writers the scan found.
  if (!drive.empty()) {
    const uint32_t device = lyr::burn::ParseDeviceAddress(drive);
    if (device == lyr::burn::kNoDevice) return UsageError("--drive takes BUS,TARGET,LUN, not " + drive);
    return device;
  }
  const auto writers = drives.Writers();
  // With no writer found, kNoDevice is returned as a value, not an error, and goes on to the disc
  // check.
  return writers.empty() ? lyr::burn::kNoDevice : writers.front().device;
}

// Runs a burn job behind the terminal; the job's own texts say how it went.
lyr::Status RunBurn(const GlobalOptions& options, const BurnArgs& args, uint64_t total,
                    const std::function<lyr::burn::BurnJobResult(lyr::burn::BurnReporter&)>& job,
                    const char* what) {
  // The byte total sizes the progress. Output is quiet under --quiet or --json.
  TerminalWindow window(AnswerOf(args), total, args.quiet || options.json);
  lyr::burn::BurnJobResult ended;
  // ended is captured by reference so that its texts can be read after the job; the job counts as
  // a success exactly when it burned.
  const int result = RunJobOnTerminal(window, [&](lyr::JobReporter& reporter) {
    TerminalBurnWindow burn(reporter, args.quiet || options.json);
    ended = job(burn);
    return ended.burned;
  });
  // Each shortened disc name goes to stderr in text mode and is always collected for the JSON
  // output.
  nlohmann::json shortened = nlohmann::json::array();
  for (const auto& s : ended.shortened) {
    if (!options.json)
      std::fprintf(stderr, "disc name shortened: %s -> %s\n", LocalShownText(s.from).c_str(),
                   LocalShownText(s.to).c_str());
    shortened.push_back({{"from", LocalJsonText(s.from)}, {"to", LocalJsonText(s.to)}});
  }
  // The JSON line is printed even when the job was cancelled or failed, before the status is
  // returned.
  if (options.json) PrintJson({{"burned", ended.burned}, {"shortened", shortened}});
  // Cancellation is checked first, so a cancelled job is never reported as failed.
  if (result == lyr::kJobCancelled) return Cancelled(std::string(what) + " cancelled");
  if (!ended.burned) return ToolFailure(std::string(what) + " failed", ended.errors);
  return {};
}

// The check before a burn, cancelled by Ctrl+C or SIGTERM like the burn
// itself: the writer it runs (blanking a disc, say) never outlives lyrctl.
lyr::Result<uint32_t> CheckDiscOnTerminal(const GlobalOptions& options, const BurnArgs& args,
                                          lyr::burn::BurnerTools& tools, uint32_t device, uint64_t required,
                                          bool cd_only, const std::string& temp) {
  TerminalWindow checker(AnswerOf(args), 0, args.quiet || options.json);
  // kind starts as a failure and stays one if the job does not run.
  lyr::Result<uint32_t> kind = Failure("the disc check failed");
  const int result = RunJobOnTerminal(checker, [&](lyr::JobReporter& reporter) {
    kind = lyr::burn::CheckDisc(tools, device, required, cd_only, temp, reporter);
    return static_cast<bool>(kind);
  });
  if (result == lyr::kJobCancelled) return Cancelled("the disc check cancelled");
  // The message uses the tool's last error text, not the error held in kind.
  if (!kind) return ToolFailure("the disc check failed", tools.LastToolError());
  return kind;
}

lyr::Status RunBurnAudio(const GlobalOptions& options, const BurnArgs& args) {
  // Checked before the recorder is opened, so a missing argument touches no device.
  if (args.recordings.empty()) return UsageError("name the recordings to burn");
  LYR_TRY_ASSIGN(RecorderSession session, OpenRecorderSession(options));
  lyr::RecordingCatalogue catalogue(*session.link);
  LYR_TRY(LoadWholeCatalogue(catalogue));
  // One track per argument, in the order given; a recording may repeat.
  std::vector<const lyr::RecordingRow*> rows;
  // Each argument is selected on its own to keep the given order and any repeats. Every row a
  // selector matches is added, each as its own track.
  for (const auto& w : args.recordings) {
    LYR_TRY_ASSIGN(const auto one, SelectRecordings(catalogue, false, {w}));
    rows.insert(rows.end(), one.begin(), one.end());
  }
  // The temporary folder is made only after the recordings resolve, so a bad selection leaves no
  // folder behind.
  LYR_TRY_ASSIGN(lyr::TemporaryFolder temp, MakeJobFolder(args.temp));

  lyr::burn::BurnerTools tools;
  // The tools are initialised before the temp folder is set and before ChooseDrive asks which
  // writer kind exists.
  tools.InitBurnerTools();
  tools.SetBurnTempFolder(temp.path());
  LYR_TRY_ASSIGN(const uint32_t device, ChooseDrive(tools, args.drive));

  lyr::burn::AudioCdJob job;
  job.temp_folder = temp.path();
  job.device = device;
  job.converter = args.converter;
  // seconds drives the disc-capacity check; total is the byte count behind the progress bar.
  uint64_t seconds = 0, total = 0;
  for (const auto* row : rows) {
    lyr::burn::BURN_FILE f;
    f.entry = row->entry;
    f.size = row->record.DataSize();
    f.duration = lyr::RecordingDurationSeconds(row->record);
    seconds += f.duration;
    total += f.size;
    job.items.push_back(f);
  }
  // 176400 bytes per second is 44,100 Hz × 2 channels × 2 bytes of CD audio, so 600 s needs
  // 105,840,000 bytes. cd_only is true because audio needs a CD.
  LYR_TRY(CheckDiscOnTerminal(options, args, tools, device, seconds * 176400, true, temp.path()));
  lyr::burn::ToolsBurnRunner runner(tools);
  // session.link, runner and job are captured by reference; all of them outlive RunBurn.
  return RunBurn(
      options, args, total,
      [&](lyr::burn::BurnReporter& w) { return lyr::burn::RunAudioCdJob(*session.link, runner, job, w); },
      "the audio CD burn");
}

// Strips one extension: the job gives every file its own.
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // Only the last dot counts, and a leading dot keeps the whole name: "a.b.wav" → "a.b", ".wav" →
  // ".wav".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Puts each recording into the tree at its disc path (folders made as
// needed); the default place is the root, under the recording's name.
lyr::Status LayOut(const std::vector<const lyr::RecordingRow*>& rows, const std::vector<std::string>& places,
                   lyr::burn::CBurnTree& tree) {
  lyr::burn::BurnLayout layout(tree);
  // places must hold one entry per row, index for index, as RunBurnData builds it.
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string folder = "/", name;
    // With no place given, each character of the recording's name that IsValidBurnName refuses
    // becomes '_'.
    if (places[i].empty()) {
      name = WithoutExtension(lyr::SafeRecordingFileName(rows[i]->record.Name()));
      for (char& c : name)
        if (!lyr::burn::IsValidBurnName(std::string(1, c))) c = '_';
    } else {
      std::string path = places[i];
      const size_t slash = path.rfind('/');
      name = WithoutExtension(slash == std::string::npos ? path : path.substr(slash + 1));
      if (slash != std::string::npos) {
        (void)layout.SetCurrentFolder("/");
        size_t at = 0;
        const std::string dirs = path.substr(0, slash);
        // Using <= lets the last part after the final slash be read. Empty parts are skipped:
        // "/a//b" gives "a" then "b".
        while (at <= dirs.size()) {
          size_t end = dirs.find('/', at);
          if (end == std::string::npos) end = dirs.size();
          const std::string part = dirs.substr(at, end - at);
          at = end + 1;
          if (part.empty()) continue;
          if (!lyr::burn::IsValidBurnName(part))
            return UsageError("The name can't have one of the chars \\ / : * ? \" < > | (" + part + ")");
          // A folder is created only when FindFolder does not find it; otherwise the existing one
          // is entered.
          if (tree.FindFolder(part) == nullptr && !layout.CreateFolder(part))
            return UsageError("cannot make the disc folder " + part);
          (void)layout.SetCurrentFolder(part);
        }
        folder = lyr::burn::CBurnTree::GetFolderPath(&tree.CurrentFolder());
      }
    }
    // A place ending in '/', such as "day2/", leaves the name empty and is refused here.
    if (name.empty() || !lyr::burn::IsValidBurnName(name))
      return UsageError("The name can't have one of the chars \\ / : * ? \" < > | (" + name + ")");
    lyr::burn::BURN_FILE f;
    f.entry = rows[i]->entry;
    f.size = rows[i]->record.DataSize();
    f.duration = lyr::RecordingDurationSeconds(rows[i]->record);
    f.name = name;
    // AddFile refusing the file is reported as the recording being placed twice in that folder.
    if (!layout.AddFile(folder, f))
      return UsageError("recording " + std::to_string(f.entry) + " is placed twice in " + folder);
  }
  (void)layout.SetCurrentFolder("/");
  return {};
}

// An image file of that name is replaced only at the user's word, asked
// before anything is downloaded.
lyr::Status MayWriteImage(const GlobalOptions& options, const BurnArgs& args) {
  std::error_code error;
  // The error_code overloads don't throw; if exists() fails it returns false, and the image is
  // then treated as new.
  if (!std::filesystem::exists(args.image, error)) return {};
  if (std::filesystem::is_directory(args.image, error))
    return UsageError("--image names a folder: " + LocalShownText(args.image));
  TerminalWindow window(AnswerOf(args), 0, args.quiet || options.json);
  if (window.Ask(LocalShownText(args.image) + ": Would you like to replace the existing file with this one?",
                 "Confirm File Replace"))
    return {};
  // A positive default_answers count means the answer came by default, with no terminal to ask, so
  // the message points to --yes or --no.
  if (window.default_answers() > 0)
    return Failure("not written: " + LocalShownText(args.image) +
                   " exists (no terminal to ask; use --yes or --no)");
  return Failure("not written: " + LocalShownText(args.image) + " exists");
}

lyr::Status RunBurnData(const GlobalOptions& options, const BurnArgs& args) {
  if (args.recordings.empty()) return UsageError("name the recordings to burn");
  if (const lyr::Status label = lyr::burn::CheckVolumeLabel(args.label); !label)
    return UsageError("--label: " + label.error().context);
  // The replace question comes before the recorder is opened, so a refusal downloads nothing.
  if (!args.image.empty()) LYR_TRY(MayWriteImage(options, args));
  // RECORDING=DISC/PATH: the recording, and where it goes on the disc.
  std::vector<std::string> wanted, places;
  for (const auto& a : args.recordings) {
    // The split is at the first '='. Without one the whole argument is the selector and the place
    // is empty: "LYR0002=day2/x.wav" gives "LYR0002" and "day2/x.wav".
    const size_t eq = a.find('=');
    wanted.push_back(a.substr(0, eq));
    places.push_back(eq == std::string::npos ? "" : a.substr(eq + 1));
  }
  LYR_TRY_ASSIGN(RecorderSession session, OpenRecorderSession(options));
  lyr::RecordingCatalogue catalogue(*session.link);
  LYR_TRY(LoadWholeCatalogue(catalogue));
  std::vector<const lyr::RecordingRow*> rows;
  for (const auto& w : wanted) {
    LYR_TRY_ASSIGN(const auto one, SelectRecordings(catalogue, false, {w}));
    // Unlike burn-audio, only the first row each selector matches is used, so places stay one to
    // one with rows.
    rows.push_back(one.front());
  }
  lyr::burn::CBurnTree tree;
  // The layout is checked before the temp folder and tools are set up, so a bad disc path fails
  // early.
  LYR_TRY(LayOut(rows, places, tree));
  LYR_TRY_ASSIGN(lyr::TemporaryFolder temp, MakeJobFolder(args.temp));

  lyr::burn::BurnerTools tools;
  tools.InitBurnerTools();
  tools.SetBurnTempFolder(temp.path());
  lyr::burn::DataDiscJob job;
  job.temp_folder = temp.path();
  job.volume_label = args.label;
  job.mpeg_format = args.mpeg_format;
  job.pcm_format = args.pcm_format;
  job.output_sha1 = args.sha1;
  // The id is empty when discovery doesn't know the disk.
  job.device_id = RecorderDeviceId(session.device_path);
  tree.CollectFiles(&job.files);
  job.empty_folders = tree.EmptyFolders();
  // Image mode skips the drive choice and the disc check; the path is made absolute first.
  if (!args.image.empty()) {
    if (tools.ImageMakerPath().empty())
      return Failure("no image maker found (mkisofs, genisoimage or xorrisofs; LYR_MKISOFS names another)");
    job.image_path = std::filesystem::absolute(args.image).string();
  } else {
    LYR_TRY_ASSIGN(job.device, ChooseDrive(tools, args.drive));
    // 1024 bytes per file are added to the data size: three files of 10,000,000 bytes need
    // 30,003,072.
    const uint64_t required = static_cast<uint64_t>(tree.GetFileCount()) * 1024 + tree.GetTotalSize();
    LYR_TRY_ASSIGN(job.disc_kind,
                   CheckDiscOnTerminal(options, args, tools, job.device, required, false, temp.path()));
  }
  lyr::burn::ToolsBurnRunner runner(tools);
  // Progress is measured against the tree's total data size.
  return RunBurn(
      options, args, tree.GetTotalSize(),
      [&](lyr::burn::BurnReporter& w) { return lyr::burn::RunDataDiscJob(*session.link, runner, job, w); },
      args.image.empty() ? "the data disc burn" : "the disc image");
}

void CommonOptions(CLI::App& cmd, BurnArgs& args) {
  cmd.add_option("--drive", args.drive, "The writer as BUS,TARGET,LUN (default: the first writer found)");
#ifdef _WIN32
  constexpr const char* kTempHelp = "Folder for the temporary files (default: %TEMP%)";
#else
  constexpr const char* kTempHelp = "Folder for the temporary files (default: $TMPDIR or /tmp)";
#endif
  cmd.add_option("--temp", args.temp, kTempHelp);
  CLI::Option* yes =
      cmd.add_flag("--yes", args.yes, "Answer Yes to the questions (erasing a rewritable disc)");
  // --no is declared exclusive of --yes, so CLI11 refuses both given together.
  cmd.add_flag("--no", args.no, "Answer No to the questions")->excludes(yes);
  cmd.add_flag("--quiet", args.quiet, "Print only errors");
}

}  // namespace

CommandRun AddBurnAudioCommand(CLI::App& cmd) {
  // The options write into this shared BurnArgs as CLI11 parses, and the returned closure keeps it
  // alive until the command runs.
  auto args = std::make_shared<BurnArgs>();
  CommonOptions(cmd, *args);
  // Converter names follow ExportFormatOption's pattern: checked ignoring case, then mapped to the
  // enum.
  static const std::map<std::string, lyr::burn::CdConverter> kConverters = {
      {"soxr", lyr::burn::CdConverter::Soxr}, {"sinc", lyr::burn::CdConverter::WindowedSinc}};
  cmd.add_option("--converter", args->converter,
                 "Sample-rate converter for rates other than 44,100 Hz (default: soxr; sinc: the short "
                 "windowed sinc)")
      ->type_name("soxr|sinc")
      ->transform(CLI::Transformer(kConverters).description(""))
      ->transform(CLI::IsMember(kConverters, CLI::ignore_case).description(""));
  cmd.add_option("RECORDING", args->recordings, "The recordings, one track each (entry:N, name:TEXT)");
  cmd.footer("Example: lyrctl burn-audio --yes LYR0004 LYR0001");
  return [args](const GlobalOptions& options) { return RunBurnAudio(options, *args); };
}

CommandRun AddBurnDataCommand(CLI::App& cmd) {
  auto args = std::make_shared<BurnArgs>();
  CommonOptions(cmd, *args);
  // The help says the label defaults to "CD"; this code passes args.label on unchanged, even when
  // empty.
  cmd.add_option("--label", args->label, "Volume label (default: CD)");
  cmd.add_option("--image", args->image, "Write an ISO 9660 image file instead of a disc");
  ExportFormatOption(cmd, "--mpeg-format", args->mpeg_format, true,
                     "Format of MPEG recordings (default: bwf)");
  ExportFormatOption(cmd, "--pcm-format", args->pcm_format, false, "Format of PCM recordings (default: bwf)");
  cmd.add_flag("--sha1", args->sha1, "Put a SHA-1 digest file (.txt) beside each file");
  cmd.add_option(
      "RECORDING", args->recordings,
      "The recordings (entry:N, name:TEXT), each optionally =DISC/PATH (default: the root, its name)");
  cmd.footer("Example: lyrctl burn-data --label TALKS --image talks.iso LYR0001 LYR0002=day2/LYR0002.wav");
  return [args](const GlobalOptions& options) { return RunBurnData(options, *args); };
}

}  // namespace lyrctl
