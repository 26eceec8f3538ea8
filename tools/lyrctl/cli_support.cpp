/*
 * Opens the recorder for one lyrctl run and holds the CLI11 option helpers that several commands
 * share. OpenRecorderSession picks the disk, either the one named by --device or the single
 * recorder that discovery finds. A hand-named disk is checked unless --force is given. The
 * function then builds the RecorderLink, installs a stall watchdog, opens the link and runs
 * CompleteSession. OpenFailure and CompleteSession turn each failure into a message for people.
 * ExportFormatOption and Latin1Text shape option values as CLI11 parses them.
 */
#include "cli_support.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "link/disk_scanner.h"
#include "link/link_commands.h"
#include "recordings/device_text.h"
#include "session/connection.h"

namespace lyrctl {

namespace {

// The recorder's disk: the one given, else the only recorder plugged in.
lyr::Result<std::string> ChooseDevice(const GlobalOptions& options) {
  // A named device is returned as given, with no discovery; OpenRecorderSession checks it later
  // unless --force is set.
  if (!options.device.empty()) return options.device;
  const auto found = lyr::FindRecorders(lyr::DefaultSysfsRoot());
  if (found.empty())
    return Failure("no recorder found: plug the recorder in or use --device PATH", kErrorNoRecorder);
  // With two or more recorders none is guessed: the usage error lists each one as "node (device
  // id)", joined by ", ".
  if (found.size() > 1) {
    std::string nodes;
    for (const auto& r : found) nodes += (nodes.empty() ? "" : ", ") + r.node + " (" + r.device_id + ")";
    return UsageError("several recorders found: " + nodes + "; choose one with --device PATH");
  }
  return found.front().node;
}

// What keeps a device from being opened, for people.
lyr::Error OpenFailure(const std::string& device, const lyr::Error& error) {
  // The sharing violation is tested before os_error, so it wins even when an OS error is also set.
  if (error.code == lyr::kErrorSharingViolation)
    return Failure("the recorder is in use by another program" +
                   (error.context.empty() ? "" : " (" + error.context + ")"));
  // The errno cases are tried from most to least specific. Zero means the OS opened the disk but
  // the link's first block was not taken.
  const int err = error.os_error;
  if (err == EACCES || err == EPERM)
    return Failure("permission denied on " + device +
                   ": run as a user who may read and write the recorder's disk");
  if (err == ENOENT) return Failure("no recorder at " + device + ": no such device", kErrorNoRecorder);
  if (err != 0) return Failure("cannot open " + device + ": " + std::strerror(err));
  return Failure("no recorder at " + device + ": it did not take the link's first block");
}

}  // namespace

void ExportFormatOption(CLI::App& cmd, const std::string& name, lyr::ExportFormat& format, bool mpeg,
                        const std::string& description) {
  // PCM recordings have no raw entry, so "raw" is refused for --pcm-format. The maps are built
  // once and shared by every command that calls this.
  static const std::map<std::string, lyr::ExportFormat> kMpeg = {
      {"wav", lyr::ExportFormat::Wave}, {"bwf", lyr::ExportFormat::Bwf}, {"raw", lyr::ExportFormat::Raw}};
  static const std::map<std::string, lyr::ExportFormat> kPcm = {{"wav", lyr::ExportFormat::Wave},
                                                                {"bwf", lyr::ExportFormat::Bwf}};
  const auto& names = mpeg ? kMpeg : kPcm;
  std::string choices;
  // std::map iterates in key order, so the MPEG type name reads "bwf|raw|wav" and the PCM one
  // "bwf|wav".
  for (const auto& [text, value] : names) choices += (choices.empty() ? "" : "|") + text;
  // IsMember with ignore_case accepts "WAV" and yields the key "wav", which Transformer then maps
  // to ExportFormat::Wave. The empty descriptions keep the validators out of the help text.
  cmd.add_option(name, format, description)
      ->type_name(choices)
      // Validators added with transform() run last first: the name is checked, then mapped.
      ->transform(CLI::Transformer(names).description(""))
      ->transform(CLI::IsMember(names, CLI::ignore_case).description(""));
}

std::string RecorderDeviceId(const std::string& node) {
  const auto found = lyr::FindRecorderAt(node, lyr::DefaultSysfsRoot());
  // Yields an empty string when discovery does not know the node, so the caller gets no id rather
  // than an error.
  return found ? found->device_id : std::string();
}

CLI::Validator Latin1Text() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        // The value is rewritten in place, so the option receives the Latin-1 bytes. A non-empty
        // return is CLI11's error text, here the converter's context naming the character.
        auto latin1 = lyr::Utf8ToLatin1(value);
        if (!latin1) return latin1.error().context;
        value = std::move(latin1).value();
        return {};
      },
      "");
}

lyr::Status CompleteSession(lyr::RecorderLink& link, lyr::RecorderModel& model, const std::string& device) {
  // This is a reference into the model, so after CompleteConnection it reads whatever the
  // connection sequence stored there.
  const lyr::DeviceRecord& record = model.Device();
  switch (lyr::CompleteConnection(link, model)) {
    case lyr::ConnectionResult::kReady:
      return {};
    case lyr::ConnectionResult::kNoAnswer:
      return Failure("no recorder at " + device + ": it does not answer");
    case lyr::ConnectionResult::kRefused:
      return Failure("the recorder at " + device + " reports that it must not be used");
    case lyr::ConnectionResult::kAccessFailed:
      return Failure("Access LYR Failed!: the recorder does not answer");
    case lyr::ConnectionResult::kAccessLocked:
      return Failure("Access LYR Failed!: the recorder refused access (it is locked)");
    case lyr::ConnectionResult::kNoSettings:
      return Failure("Read data from LYR error!: settings");
    case lyr::ConnectionResult::kOldFirmware:
      // Only an old-firmware result falls through; every other case has already returned.
      break;
  }
  // A disk whose window reads back as zeros took our blocks without answering.
  if (std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }))
    return Failure("no recorder at " + device + ": nothing answers on that disk");
  // Reached when the record is not all zeros, so the firmware version read from the recorder is
  // taken as meaningful.
  return Failure("the recorder's firmware " + FirmwareText(model.FirmwareVersion()) +
                 " is too old: V6.000 or later is needed");
}

lyr::Result<RecorderSession> OpenRecorderSession(const GlobalOptions& options) {
  RecorderSession session;
  // A discovery failure, including the usage error for several recorders, returns before anything
  // is allocated or opened.
  LYR_TRY_ASSIGN(session.device_path, ChooseDevice(options));
  const std::string& device = session.device_path;
  // A disk named by hand gets the test discovery applies before the first
  // block is written to it: a wrong --device must not lose someone's disk.
  if (!options.device.empty() && !options.force) {
    const lyr::Status check = lyr::CheckRecorderDevice(device, lyr::DefaultSysfsRoot());
    if (!check) {
      // Only kErrorBadDevice means the disk is the wrong kind; any other error, such as an OS
      // error, gets OpenFailure's wording.
      if (check.error().code != lyr::kErrorBadDevice) return OpenFailure(device, check.error());
      return Failure("no recorder at " + device + ": it is " + check.error().context +
                     ". Nothing was written to it; add --force to open it anyway");
    }
  }
  // The link lives on the heap, so the reference below and the link's address stay valid when the
  // session is moved out on return.
  session.link = std::make_unique<lyr::RecorderLink>();
  lyr::RecorderLink& link = *session.link;
  link.ResetLinkState();
  // The calling thread may be the one stuck in the transfer that never
  // returns: the watchdog ends the run itself.
  link.SetStallHandler([bound = link.ReplyBound()] {
    const std::string text = "\nlyrctl: the recorder does not answer: no reply within " +
                             std::to_string(bound.count() / 1000) + " s\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    std::_Exit(1);
  });
  if (const lyr::Status opened = lyr::LinkCommands(link).OpenLink(device); !opened)
    return OpenFailure(device, opened.error());
  // The drive is marked open only after OpenLink succeeds, which meets CompleteSession's need for
  // an open drive.
  link.SetDriveOpen(true);
  // The model is made only once the link is open; CompleteSession fills it in.
  session.model = std::make_unique<lyr::RecorderModel>();
  LYR_TRY(CompleteSession(link, *session.model, device));
  return session;
}

}  // namespace lyrctl
