#pragma once
#include <memory>
#include <mutex>

#include "playback/sound_backend.h"
#include "playback/sound_choice.h"

namespace lyr {

// The Windows wave output (winmm): a few short blocks queued on the device,
// each refilled from the renderer on the back end's own thread as the device
// hands it back, so the device's clock paces the renderer. A device that
// fails while playing (unplugged) is played into nothing in real time, so
// that playback still reaches its end.
class WinmmSoundBackend final : public SoundBackend {
 public:
  WinmmSoundBackend();
  ~WinmmSoundBackend() override;
  WinmmSoundBackend(const WinmmSoundBackend&) = delete;
  WinmmSoundBackend& operator=(const WinmmSoundBackend&) = delete;

  const char* Name() const override { return "winmm"; }
  // Fails with kErrorBadDevice and the system's reason when no wave output
  // device opens at this format.
  Status Open(uint16_t channels, uint32_t rate, SoundRenderer* renderer) override;
  void Close() override;
  void Lock() override { render_mutex_.lock(); }
  void Unlock() override { render_mutex_.unlock(); }

 private:
  struct Device;
  std::unique_ptr<Device> device_;
  std::mutex render_mutex_;
};

}  // namespace lyr
