#include <windows.h>

#include <cstdio>

#include "platform/trace.h"

namespace lyr {

// A program started from Explorer has no console: the debugger (or a debug
// output viewer) still sees the trace.
void WriteTraceText(const char* text) {
  std::fputs(text, stderr);
  ::OutputDebugStringA(text);
}

}  // namespace lyr
