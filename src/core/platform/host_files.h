#pragma once
#include <cstdint>
#include <string>

namespace lyr {

// What the core asks of the file system about other programs and space.

// A regular file this user may run (on Windows every regular file: it has
// no execute bit, and CreateProcess runs a program by its contents).
bool IsExecutableFile(const std::string& path);

// statvfs(): the bytes an unprivileged user may still write in the file
// system that holds `path`. 0, or -1 with errno set.
int FreeSpace(const std::string& path, uint64_t* bytes);

// The folder for temporary files: $TMPDIR, else /tmp; on Windows the one
// GetTempPath names (%TMP%, %TEMP%, ...), without its trailing separator.
std::string TemporaryFilesFolder();

// Whether a device (or file) is still there under `path`: stat() on Linux;
// on Windows an open for no access, which the drive's exclusive open by this
// program does not refuse, and a refusal means something is there.
bool DevicePresent(const std::string& path);

}  // namespace lyr
