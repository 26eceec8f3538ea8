/*
 * Cuts the name to fifteen bytes and applies it with pthread_setname_np, ignoring its result.
 */
#include <pthread.h>

#include <cstring>

#include "platform/thread_name.h"

namespace lyr {

void NameThisThread(const char* name) {
  char shortened[16];
  std::strncpy(shortened, name, sizeof shortened - 1);
  shortened[sizeof shortened - 1] = '\0';
  pthread_setname_np(pthread_self(), shortened);
}

}  // namespace lyr
