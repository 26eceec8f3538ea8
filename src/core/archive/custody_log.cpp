#include "archive/custody_log.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "transfer/partial_file.h"

namespace lyr {
namespace {

namespace fs = std::filesystem;

// The stations of one process (a worker per recorder) share the log: one
// line at a time, so that no append lands on another's.
std::mutex& AppendLock() {
  static std::mutex lock;
  return lock;
}

// Length of the UTF-8 sequence at `s[i]`, 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  uint32_t value;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string JsonQuote(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = Utf8SequenceLength(text, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
        ++i;
      } else {
        out.append(text, i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

std::string UtcNowText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

std::string UtcTimestampNow() { return UtcNowText("%Y-%m-%dT%H:%M:%SZ"); }

std::string CustodyLine(const CustodyEntry& e) {
  std::string line = "{";
  auto field = [&](const char* name, const std::string& json) {
    if (line.size() > 1) line += ",";
    line += JsonQuote(name) + ":" + json;
  };
  field("time", JsonQuote(e.time.empty() ? UtcTimestampNow() : e.time));
  field("host", JsonQuote(e.host));
  field("user", JsonQuote(e.user));
  field("program_version", JsonQuote(e.program_version));
  field("recorder_serial", JsonQuote(e.recorder_serial));
  field("firmware", JsonQuote(e.firmware));
  field("recording_name", JsonQuote(e.recording_name));
  field("recording_time", JsonQuote(e.recording_time));
  field("file", JsonQuote(e.file_path));
  field("size", std::to_string(e.size));
  field("sha256", JsonQuote(e.sha256));
  field("sha1", JsonQuote(e.sha1));
  field("second_read", JsonQuote(e.second_read));
  field("deleted", e.deleted ? "true" : "false");
  return line + "}\n";
}

Result<CustodyLog> CustodyLog::Open(const std::string& archive_folder) {
  const std::string path = (fs::path(archive_folder) / kFileName).string();
  std::lock_guard lock(AppendLock());
  std::error_code ec;
  const bool existed = fs::exists(path, ec);
  // A line cut by a crash would run into the next one and spoil both.
  LYR_TRY(TrimTornLine(path));
  // Made now, so that a folder where it cannot be written fails before any copy.
  LYR_TRY(AppendWhole(path, {}));
  if (!existed) LYR_TRY(SyncToDisk(archive_folder));
  return CustodyLog(path);
}

Status CustodyLog::Append(const CustodyEntry& entry) {
  const std::string line = CustodyLine(entry);
  std::lock_guard lock(AppendLock());
  return AppendWhole(path_, line);
}

}  // namespace lyr
