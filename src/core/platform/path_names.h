#pragma once
// The parts of a path's text that differ between the platforms.
#include <cstddef>
#include <string>

namespace lyr {

// A character between a path's folders: '/', and on Windows '\\' as well.
inline bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// How many leading characters of `path` name its root, which is there and is
// never made: "/"; on Windows also "C:", "C:\\" and "\\\\server\\share\\".
inline size_t PathRootLength(const std::string& path) {
  size_t n = 0;
#ifdef _WIN32
  const bool letter = path.size() >= 2 && path[1] == ':' &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (letter) {
    n = 2;
  } else if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    // \\server\share: the server and the share are the root.
    n = 2;
    for (int part = 0; part < 2 && n < path.size(); ++part) {
      while (n < path.size() && !IsPathSeparator(path[n])) ++n;
      if (part == 0 && n < path.size()) ++n;
    }
  }
#endif
  while (n < path.size() && IsPathSeparator(path[n])) ++n;
  return n;
}

}  // namespace lyr
