// lyrctl play: a recording from the recorder to the sound device, with a
// one-line display and keys for pause, seek, speed and quit.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "cli_support.h"
#include "console.h"
#include "platform/event.h"
#include "platform/host_files.h"
#include "playback/player_buffer.h"
#include "playback/sound_choice.h"
#include "playback/sound_output.h"
#include "recording_selection.h"
#include "text_output.h"

namespace lyrctl {
namespace {

// Filled by the CLI11 options in AddPlayCommand during parsing and read by RunPlay afterwards.
// speed is in percent, volume_db in dB and start in seconds.
struct PlayArgs {
  std::string recording;
  int speed = 100;
  double volume_db = 0;
  double start = 0;
};

// Set by the interrupt handler and polled by the main loop. It is atomic because the two run
// apart.
std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted = true; }

// What the sound output tells lyrctl: messages to stderr, the end of
// playback to the main loop.
class CliNotices final : public lyr::PlayerNotices {
 public:
  // Device text goes through DeviceShownLines before it reaches stderr.
  void Message(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "lyrctl: %s: %s\n", caption.c_str(), DeviceShownLines(text).c_str());
  }
  // Stores the end state under the lock before setting the event. A waiter woken by the event
  // therefore reads the final ended_ and error_.
  void PlaybackEnded(uint32_t error) override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      error_ = error;
    }
    event_.Set();
  }
  // Waits up to `timeout` for the end; true once playback has ended.
  bool WaitEnded(std::chrono::milliseconds timeout, uint32_t* error) {
    // The event resets automatically, so a wait uses up the signal. ended_ stays true, though, so
    // every later call still reports the end.
    event_.Wait(timeout);
    std::lock_guard lock(mutex_);
    *error = error_;
    return ended_;
  }

 private:
  std::mutex mutex_;
  bool ended_ = false;
  uint32_t error_ = 0;
  lyr::Event event_{lyr::Event::Reset::Auto};
};

enum class PlayKey { kNone, kPause, kLeft, kRight, kFaster, kSlower, kQuit };

// '+' and '=' both speed up, and 'q' and 'Q' both quit. Any other key, and the no-key result, map
// to kNone.
PlayKey KeyAction(int key) {
  switch (key) {
    case KeyReader::kLeftArrow:
      return PlayKey::kLeft;
    case KeyReader::kRightArrow:
      return PlayKey::kRight;
    case ' ':
      return PlayKey::kPause;
    case '+':
    case '=':
      return PlayKey::kFaster;
    case '-':
      return PlayKey::kSlower;
    case 'q':
    case 'Q':
      return PlayKey::kQuit;
    default:
      return PlayKey::kNone;
  }
}

// "-40 dB to 0 dB" as ten characters.
std::string LevelBar(int peak) {
  // Measures the peak against 32767 as full scale, at 4 dB per character from -40 dB up to 0 dB.
  // Peak 3277 is about -20 dB, giving (−20+40)/4 = 5 '#'. Peak 32767 fills all ten. Peak 0 is
  // taken as -100 dB and clamps to an empty bar.
  const double db = peak <= 0 ? -100.0 : 20.0 * std::log10(peak / 32767.0);
  const int n = std::clamp(static_cast<int>(std::lround((db + 40.0) / 4.0)), 0, 10);
  return std::string(static_cast<size_t>(n), '#') + std::string(static_cast<size_t>(10 - n), ' ');
}

// Validates the arguments, opens the recorder and picks one recording. It then builds the chain
// backend → player buffer → SoundOutput → PlayerControl, runs the display/key loop until an end
// condition, stops the audio and reports how playback ended.
lyr::Status RunPlay(const GlobalOptions& options, const PlayArgs& args) {
  // The range checks let NaN through: every comparison with it is false.
  if (!std::isfinite(args.volume_db)) return UsageError("--volume must lie between -100 and 0 dB");
  if (!std::isfinite(args.start)) return UsageError("--start must be a number of seconds, 0 or more");
  LYR_TRY_ASSIGN(RecorderSession session, OpenRecorderSession(options));
  lyr::RecordingCatalogue catalogue(*session.link);
  LYR_TRY(LoadWholeCatalogue(catalogue));
  LYR_TRY_ASSIGN(const auto rows, SelectRecordings(catalogue, false, {args.recording}));
  // Only the first selected row is played.
  const lyr::RecordingRow& row = *rows.front();
  const std::string shown_name = DeviceShownText(row.name);

  std::string why;
  std::unique_ptr<lyr::SoundBackend> backend = lyr::ChooseSoundBackend(&why, lyr::SilentFallback::kRefused);
  // On failure `why` holds the backend's reason, which goes into the message.
  if (backend == nullptr) return Failure("no sound device: " + why, lyr::kErrorBadDevice);
  std::unique_ptr<lyr::PlayerBuffer> buffer = lyr::PlayerBuffer::BuffMgrCreate(*session.link);
  if (buffer == nullptr) return Failure("cannot start the player buffer", lyr::kErrorNotEnoughMemory);
  CliNotices notices;
  // sound keeps the buffer pointer and the notices reference. Locals are destroyed in reverse
  // order, so sound goes before notices and buffer.
  lyr::SoundOutput sound(*session.link, buffer.get(), std::move(backend), notices);
  lyr::PlayerControl output(sound);
  if (!output.InitAudio()) return Failure("no sound output", lyr::kErrorBadDevice);
  (void)output.SetSpeedPercent(args.speed);
  // Volume is passed in hundredths of a dB, so -12.5 dB becomes -1250.
  if (!output.SetVolume(static_cast<int32_t>(std::lround(args.volume_db * 100))))
    return UsageError("--volume must lie between -100 and 0 dB");

  // Ctrl+C ends playback as its end would, with the recorder left in order.
  g_interrupted = false;
  // The flag is cleared first, so an interrupt from an earlier run cannot end this playback.
  InterruptHandler interrupt(OnInterrupt, false, false);

  // A failure carrying code 0 is reported as kErrorIoDevice, so a failed start never returns a
  // zero code.
  if (const lyr::Status played = output.PlayRecording(row.entry, args.start); !played) {
    const uint32_t error = played.error().code;
    return Failure("cannot play " + shown_name + (error != 0 ? " (error " + std::to_string(error) + ")" : ""),
                   error != 0 ? error : lyr::kErrorIoDevice);
  }
  const double duration = output.GetDuration().value_or(0);
  // Playback has already begun here, so it is stopped and the audio shut down before the usage
  // error. A start of 0 never trips this, even when the duration is unknown and reads 0.
  if (args.start > 0 && args.start >= duration) {
    output.StopPlayback();
    output.ShutdownAudio();
    char text[96];
    std::snprintf(text, sizeof text,
                  "--start %.3f s is past the end of the recording (%.3f s long): ", args.start, duration);
    return UsageError(text + shown_name);
  }

  // With --json stdout holds only the result object.
  const bool live = !options.json && isatty(STDOUT_FILENO) != 0;
  KeyReader keys;
  double position = args.start;
  uint32_t error = 0;
  bool quit = false;
  bool gone = false;
  for (;;) {
    // A zero timeout only polls. The sleeping happens further down the loop.
    if (notices.WaitEnded(std::chrono::milliseconds(0), &error) || g_interrupted) break;
    // A recorder that is unplugged (or a stand-in that ends) takes its disk
    // with it: playback ends now, not when the held audio runs out.
    if (!lyr::DevicePresent(session.device_path)) {
      gone = true;
      break;
    }
    // Position is read only when it will be shown or reported. A failed read keeps the last known
    // value.
    if (live || options.json) position = output.GetCurrentTime().value_or(position);
    if (live) {
      const double now = position;
      // Missing peaks give 0, which draws empty bars. A mono recording shows its left level on
      // both bars.
      const auto [left, right] = output.GetPeaks().value_or({});
      // \r returns to the start of the line and \033[K clears what is left of it, so a shorter
      // redraw leaves no stale characters.
      std::printf("\r%s  %s / %s  L[%s] R[%s]  %d%%%s\033[K", shown_name.c_str(),
                  lyr::FormatDuration(static_cast<uint32_t>(now)).c_str(),
                  lyr::FormatDuration(static_cast<uint32_t>(duration)).c_str(), LevelBar(left).c_str(),
                  LevelBar(row.record.Channels() > 1 ? right : left).c_str(), output.speed_percent(),
                  output.GetState() == lyr::CAudioBuffer::kPaused ? "  paused" : "");
      std::fflush(stdout);
    }
    // Without keys or a line to redraw, the loop only watches for the end and
    // for the recorder going: it sleeps on the end notice, a quarter second
    // at a time, instead of waking ten times a second.
    PlayKey key = PlayKey::kNone;
    // With a key reader, the 100 ms key wait paces the loop. Without one, WaitEnded paces it and
    // breaks out as soon as playback ends.
    if (keys.active())
      key = KeyAction(keys.Next(std::chrono::milliseconds(100)));
    else if (notices.WaitEnded(std::chrono::milliseconds(live ? 100 : 250), &error))
      break;
    switch (key) {
      case PlayKey::kPause:
        // When Pause returns false, Resume is tried, so space toggles between the two.
        if (!output.Pause()) (void)output.Resume();
        break;
      case PlayKey::kLeft:
      case PlayKey::kRight: {
        // Seeks by ±5 s within [0, duration − 0.5]. In a 60 s recording, right at 58 s aims at 63
        // s and lands at 59.5 s. Recordings under 0.5 s can only go to 0.
        const double now = output.GetCurrentTime().value_or(0);
        const double target = now + (key == PlayKey::kRight ? 5.0 : -5.0);
        (void)output.SeekTime(std::clamp(target, 0.0, std::max(0.0, duration - 0.5)));
        break;
      }
      case PlayKey::kFaster:
        (void)output.SetSpeedPercent(std::min(lyr::SoundOutput::kMaxSpeed, output.speed_percent() + 10));
        break;
      case PlayKey::kSlower:
        (void)output.SetSpeedPercent(std::max(lyr::SoundOutput::kMinSpeed, output.speed_percent() - 10));
        break;
      case PlayKey::kQuit:
        quit = true;
        break;
      case PlayKey::kNone:
        break;
    }
    // The break inside the switch leaves only the switch. This one leaves the loop.
    if (quit) break;
  }
  // Ends the redrawn status line, so later output starts on a fresh line.
  if (live) std::printf("\n");
  output.StopPlayback();
  output.ShutdownAudio();
  // The first matching cause wins: a gone recorder outranks a read error, then an interrupt, then
  // quit.
  const char* ended = gone            ? "recorder gone"
                      : error != 0    ? "read failed"
                      : g_interrupted ? "interrupted"
                      : quit          ? "quit"
                                      : "end";
  // JSON is printed before any failure is returned, so the result object appears on every path
  // that reaches here.
  if (options.json)
    PrintJson({{"entry", row.entry},
               {"name", DeviceJsonText(row.name)},
               {"duration_seconds", duration},
               {"start_seconds", args.start},
               {"position_seconds", position},
               {"ended", ended},
               {"complete", !gone && error == 0 && !g_interrupted && !quit}});
  if (gone)
    return Failure("playback of " + shown_name + " stopped: the recorder is gone (error " +
                       std::to_string(lyr::kErrorConnectionUnavail) + ")",
                   lyr::kErrorConnectionUnavail);
  if (error != 0) {
    // The message prefers the buffer's own read error code, but the returned code stays the
    // playback error.
    const uint32_t link_error = buffer->ReadErrorCode();
    return Failure("playback of " + shown_name + " stopped: the recorder could not be read (error " +
                       std::to_string(link_error != 0 ? link_error : error) + ")",
                   error);
  }
  // Ctrl+C gives a cancelled status, while 'q' counts as success.
  if (g_interrupted) return Cancelled("playback stopped");
  return {};
}

}  // namespace

CommandRun AddPlayCommand(CLI::App& cmd) {
  // The shared_ptr keeps the parsed values alive inside the returned lambda after this function
  // returns.
  auto args = std::make_shared<PlayArgs>();
  cmd.add_option("recording", args->recording, "The recording: its name, its entry, or entry:N / name:TEXT")
      ->required();
  cmd.add_option("--speed", args->speed, "Playback speed in percent, 50 to 200 (pitch follows speed)")
      ->check(CLI::Range(lyr::SoundOutput::kMinSpeed, lyr::SoundOutput::kMaxSpeed));
  // NaN passes this range check, which is why RunPlay tests isfinite.
  cmd.add_option("--volume", args->volume_db, "Volume in dB, -100 to 0")->check(CLI::Range(-100.0, 0.0));
  cmd.add_option("--start", args->start, "Start this many seconds into the recording")
      ->check(CLI::NonNegativeNumber);
  cmd.footer("Example: lyrctl play --speed 150 --start 30 LYR0002");
  return [args](const GlobalOptions& options) { return RunPlay(options, *args); };
}

}  // namespace lyrctl
