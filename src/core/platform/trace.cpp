/*
 * Formats each trace printf-style into one string for WriteTraceText, only while a process-wide
 * atomic flag is on; the flag starts from LYR_TRACE and SetTraceEnabled may change it from any
 * thread.
 */
#include "platform/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lyr {

namespace {

std::atomic<bool>& Enabled() {
  // Any LYR_TRACE, even an empty one, turns tracing on.
  static std::atomic<bool> enabled{std::getenv("LYR_TRACE") != nullptr};
  return enabled;
}

}  // namespace

bool TraceEnabled() { return Enabled().load(std::memory_order_relaxed); }

void SetTraceEnabled(bool enabled) { Enabled().store(enabled, std::memory_order_relaxed); }

void Trace(const char* format, ...) {
  if (!TraceEnabled()) return;
  // One piece per trace, so that lines of two threads do not interleave.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // n is the full length; text that does not fit the 1024-byte buffer is formatted again, after a
  // fresh va_start, into n+1 bytes.
  if (static_cast<size_t>(n) < sizeof buffer) {
    WriteTraceText(buffer);
    return;
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  WriteTraceText(text.c_str());
}

}  // namespace lyr
