// lyrctl verify: checks an archive (bags, flat folders with manifest.sha1)
// against its manifests, reading each file once.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "archive/verify.h"
#include "commands.h"
#include "terminal_window.h"
#include "text_output.h"

namespace lyrctl {
namespace {

namespace fs = std::filesystem;

// Filled by the options in AddVerifyCommand and read by RunVerify through the shared_ptr.
struct VerifyArgs {
  std::string folder;
  bool quiet = false;
};

// Bytes under `folder`, for the rate the terminal shows.
uint64_t BytesUnder(const std::string& folder) {
  // A failure of the walk itself ends it with the total so far, and a missing folder gives 0. A
  // file that fails its own check is skipped.
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    if (it->is_regular_file(file_ec)) total += it->file_size(file_ec);
  }
  return total;
}

lyr::Status RunVerify(const GlobalOptions& options, const VerifyArgs& args) {
  // Progress only where someone watches it.
  const bool quiet = args.quiet || options.json || ::isatty(STDERR_FILENO) == 0;
  // The byte total, a full extra tree walk, is computed only when progress is shown. A quiet run
  // passes 0.
  TerminalWindow window(Answer::No, quiet ? 0 : BytesUnder(args.folder), quiet);
  // Starts as a failure, so the error path reports something even if the job never assigns a
  // result.
  lyr::Result<lyr::ArchiveCheck> check = Failure("the check did not run");
  // The job's success is whether VerifyArchive returned a result, not whether the archive matched
  // its manifests.
  const int result = RunJobOnTerminal(window, [&](lyr::JobReporter& reporter) {
    check = lyr::VerifyArchive(args.folder, reporter);
    return check.ok();
  });
  window.Finish();
  // Cancellation is checked before the check result, since a cancelled job may leave `check`
  // unset.
  if (result == lyr::kJobCancelled) return Cancelled("verify cancelled");
  if (!check) return Failure("cannot verify " + LocalShownText(check.error().Message()), check.error().code);

  const lyr::ArchiveCheck& c = check.value();
  if (options.json) {
    nlohmann::json problems = nlohmann::json::array();
    for (const auto& p : c.problems) {
      problems.push_back({{"kind", lyr::ArchiveProblemKindName(p.kind)},
                          {"folder", LocalJsonText(p.folder)},
                          {"path", LocalJsonText(p.path)},
                          {"detail", LocalJsonText(p.detail)}});
    }
    PrintJson({{"folder", LocalJsonText(args.folder)},
               {"bags", c.bags},
               {"flat_folders", c.flat_folders},
               {"files", c.files},
               {"bytes", c.bytes},
               {"problems", problems},
               {"ok", c.ok()}});
  } else if (!args.quiet) {
    for (const auto& p : c.problems) {
      // Joins the file path onto its folder. With no path the folder alone is named.
      const std::string where = p.path.empty() ? p.folder : (fs::path(p.folder) / p.path).string();
      std::printf("%-10s %s%s%s\n", lyr::ArchiveProblemKindName(p.kind), LocalShownText(where).c_str(),
                  p.detail.empty() ? "" : ": ", LocalShownText(p.detail).c_str());
    }
    std::printf("%u bag(s), %u flat folder(s): %llu files, %llu bytes checked, %zu problem(s)\n", c.bags,
                c.flat_folders, static_cast<unsigned long long>(c.files),
                static_cast<unsigned long long>(c.bytes), c.problems.size());
  }
  // Any problem gives kErrorArchiveMismatch, even with --quiet or --json, so the exit status
  // always reflects the result.
  if (!c.ok())
    return Failure(std::to_string(c.problems.size()) + " problem(s) in " + LocalShownText(args.folder),
                   kErrorArchiveMismatch);
  return {};
}

}  // namespace

CommandRun AddVerifyCommand(CLI::App& cmd) {
  auto args = std::make_shared<VerifyArgs>();
  cmd.add_option("DIR", args->folder, "A bag, a folder with manifest.sha1, or an archive folder holding them")
      ->required();
  cmd.add_flag("--quiet", args->quiet, "Print only errors");
  cmd.footer(
      "Example: lyrctl verify /srv/archive\n"
      "Exit status 4 when a file is missing, extra or changed, or a Payload-Oxum is wrong.");
  // The lambda holds the shared args, so the parsed folder and flag reach RunVerify.
  return [args](const GlobalOptions& options) { return RunVerify(options, *args); };
}

}  // namespace lyrctl
