/*
 * Sends each trace text to standard error unchanged, adding no line end.
 */
#include <cstdio>

#include "platform/trace.h"

namespace lyr {

void WriteTraceText(const char* text) { std::fputs(text, stderr); }

}  // namespace lyr
