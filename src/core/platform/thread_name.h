#pragma once

namespace lyr {

// Names the calling thread for debuggers, top and perf (at most 15
// characters are kept); failures are ignored.
void NameThisThread(const char* name);

}  // namespace lyr
