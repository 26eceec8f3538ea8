#pragma once
#include <memory>
#include <string>

#include "playback/sound_backend.h"

namespace lyr {

// Whether silence (the null back end) stands in for a sound device that does
// not open: the player window goes on with its clock, lyrctl play says so.
enum class SilentFallback { kAllowed, kRefused };

// The value of LYR_AUDIO that insists on the system's sound device, and the
// choices as the help shows them.
#ifdef _WIN32
#define LYR_SOUND_DEVICE "winmm"
#else
#define LYR_SOUND_DEVICE "sdl"
#endif
#define LYR_SOUND_CHOICES "null|" LYR_SOUND_DEVICE

// The back end a program plays through: LYR_AUDIO=null or LYR_AUDIO=
// LYR_SOUND_DEVICE when set, else the system's sound device when it opens
// and otherwise the null back end (paced in real time), or nothing when
// `fallback` refuses it. `why` receives the reason the device was not taken.
//
// Defined by the sound library the program links: lyr_sound_sdl (SDL2) on
// Linux, lyr_sound_winmm (the Windows wave output) on Windows.
std::unique_ptr<SoundBackend> ChooseSoundBackend(std::string* why,
                                                 SilentFallback fallback = SilentFallback::kAllowed);

}  // namespace lyr
