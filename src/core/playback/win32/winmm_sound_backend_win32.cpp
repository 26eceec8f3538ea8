#include <windows.h>
// After windows.h:
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_name.h"
#include "platform/trace.h"
#include "platform/win32/wide_path.h"
#include "playback/null_sound_backend.h"
#include "playback/win32/winmm_sound_backend.h"

namespace lyr {
namespace {

// Four blocks of 40 ms on the device: short enough that what is shown keeps
// up with what is heard, long enough that a busy machine does not starve it.
constexpr int kBlocks = 4;
constexpr uint32_t kBlocksPerSecond = 25;
constexpr uint32_t kMinBlockFrames = 256;
// A device that hands no block back for this long has stopped playing.
constexpr DWORD kStalledMs = 2000;

std::string WaveErrorText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  std::string said;
  if (::waveOutGetErrorTextW(result, text, MAXERRORLENGTH) == MMSYSERR_NOERROR) said = Utf8Text(text);
  if (said.empty()) said = "error " + std::to_string(result);
  return said;
}

}  // namespace

struct WinmmSoundBackend::Device {
  Device(std::mutex& render_mutex, SoundRenderer* renderer, uint16_t channels, uint32_t rate)
      : render_mutex(render_mutex),
        renderer(renderer),
        channels(channels),
        rate(rate),
        block_frames(std::max(kMinBlockFrames, rate / kBlocksPerSecond)),
        done(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  ~Device() {
    if (feeder.joinable()) {
      quit = true;
      ::SetEvent(done);
      feeder.join();
    }
    if (wave != nullptr) {
      // Hands every queued block back, so that each can be unprepared.
      ::waveOutReset(wave);
      for (WAVEHDR& header : headers)
        if ((header.dwFlags & WHDR_PREPARED) != 0) ::waveOutUnprepareHeader(wave, &header, sizeof header);
      ::waveOutClose(wave);
    }
    if (done != nullptr) ::CloseHandle(done);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Status Open() {
    if (done == nullptr) return Error::Code(kErrorNotEnoughMemory, "winmm audio: no event");
    if (::waveOutGetNumDevs() == 0) return Error::Code(kErrorBadDevice, "winmm audio: no wave output device");
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * sizeof(int16_t));
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    // The device signals `done` as it hands each block back.
    const MMRESULT opened =
        ::waveOutOpen(&wave, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) {
      wave = nullptr;
      return Error::Code(kErrorBadDevice, "winmm audio device: " + WaveErrorText(opened));
    }
    const size_t samples = size_t{block_frames} * channels;
    scratch.assign(samples, 0);
    for (int i = 0; i < kBlocks; ++i) {
      data[i].assign(samples, 0);
      headers[i] = WAVEHDR{};
      headers[i].lpData = reinterpret_cast<LPSTR>(data[i].data());
      headers[i].dwBufferLength = static_cast<DWORD>(samples * sizeof(int16_t));
      const MMRESULT prepared = ::waveOutPrepareHeader(wave, &headers[i], sizeof headers[i]);
      if (prepared != MMSYSERR_NOERROR)
        return Error::Code(kErrorBadDevice, "winmm audio device: " + WaveErrorText(prepared));
    }
    feeder = std::thread([this] { Feed(); });
    return {};
  }

  void Render(int16_t* out) {
    std::lock_guard lock(render_mutex);
    renderer->Render(out, block_frames, channels, rate);
  }

  // Fills block `i` and queues it; false when the device refuses it.
  bool Queue(int i) {
    Render(data[i].data());
    const MMRESULT written = ::waveOutWrite(wave, &headers[i], sizeof headers[i]);
    if (written == MMSYSERR_NOERROR) return true;
    Trace("winmm audio: a block was refused (%s); playing into nothing", WaveErrorText(written).c_str());
    return false;
  }

  void Feed() {
    NameThisThread("lyr-winmm-out");
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    bool lost = false;
    for (int i = 0; i < kBlocks && !lost; ++i) lost = !Queue(i);
    while (!lost && !quit) {
      const DWORD woken = ::WaitForSingleObject(done, kStalledMs);
      if (quit) return;
      if (woken == WAIT_TIMEOUT) {
        Trace("winmm audio: the device hands no block back; playing into nothing");
        lost = true;
        break;
      }
      // One wake-up may stand for several blocks; a block done after this
      // scan sets the event again.
      for (int i = 0; i < kBlocks && !lost; ++i)
        if ((headers[i].dwFlags & WHDR_DONE) != 0) lost = !Queue(i);
    }
    // The device is gone: the renderer is still pulled in real time, as a
    // device would, so that playback ends when the recording does.
    const auto start = std::chrono::steady_clock::now();
    const DWORD step_ms = 1000 / kBlocksPerSecond;
    uint64_t played = 0;
    while (!quit) {
      ::WaitForSingleObject(done, step_ms);
      if (quit) return;
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      const uint64_t due = static_cast<uint64_t>(elapsed.count()) * rate / 1000000;
      for (; played + block_frames <= due; played += block_frames) Render(scratch.data());
    }
  }

  std::mutex& render_mutex;
  SoundRenderer* const renderer;
  const uint16_t channels;
  const uint32_t rate;
  const uint32_t block_frames;
  HANDLE done;
  HWAVEOUT wave = nullptr;
  std::vector<int16_t> data[kBlocks];
  std::vector<int16_t> scratch;  // what is played into nothing
  WAVEHDR headers[kBlocks] = {};
  std::atomic<bool> quit{false};
  std::thread feeder;
};

WinmmSoundBackend::WinmmSoundBackend() = default;

WinmmSoundBackend::~WinmmSoundBackend() { Close(); }

Status WinmmSoundBackend::Open(uint16_t channels, uint32_t rate, SoundRenderer* renderer) {
  Close();
  if (renderer == nullptr || channels == 0 || rate == 0)
    return Error::Code(kErrorInvalidParameter, "winmm audio: no format");
  auto device = std::make_unique<Device>(render_mutex_, renderer, channels, rate);
  LYR_TRY(device->Open());
  device_ = std::move(device);
  return {};
}

void WinmmSoundBackend::Close() { device_.reset(); }

namespace {

// The wave output only when it opens a device at all: a trial open at a
// common format.
Result<std::unique_ptr<SoundBackend>> OpenWinmm() {
  auto winmm = std::make_unique<WinmmSoundBackend>();
  struct Silence final : SoundRenderer {
    void Render(int16_t* out, uint32_t frames, uint16_t channels, uint32_t) override {
      std::memset(out, 0, size_t{frames} * channels * sizeof(int16_t));
    }
  } silence;
  LYR_TRY(winmm->Open(2, 22050, &silence));
  winmm->Close();
  return std::unique_ptr<SoundBackend>(std::move(winmm));
}

}  // namespace

std::unique_ptr<SoundBackend> ChooseSoundBackend(std::string* why, SilentFallback fallback) {
  const char* wanted = std::getenv("LYR_AUDIO");
  const std::string choice = wanted != nullptr ? wanted : "";
  if (choice == "null") return std::make_unique<NullSoundBackend>(NullSoundBackend::Clock::RealTime);
  auto winmm = OpenWinmm();
  if (winmm) return std::move(winmm).value();
  if (why != nullptr) *why = winmm.error().context;
  if (choice == LYR_SOUND_DEVICE || fallback == SilentFallback::kRefused) return nullptr;
  return std::make_unique<NullSoundBackend>(NullSoundBackend::Clock::RealTime);
}

}  // namespace lyr
