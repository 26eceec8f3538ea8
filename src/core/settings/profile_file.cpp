/*
 * Reads, edits and writes INI-style profiles in memory, keeping each line's text as read so that a
 * save changes only the lines written. Load reads at most kMaxFileSize bytes and hands them to
 * Parse, which splits them into sections and indexes each section by its lower-cased name. FindKey
 * looks through that index for GetString, GetInt and WriteString. Save writes Text to a temporary
 * file and renames it over the target. The free functions at the end load the file anew for each
 * single call.
 */
#include "settings/profile_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/trace.h"

namespace lyr {
namespace {

// '\n' is absent because lines are split on it first; '\r' is here so that CRLF lines trim
// cleanly.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// The name inside "[name]", or false when the line is no section header.
bool SectionName(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  // The first ']' ends the name: "[a]b]" names "a".
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(line.substr(1, close - 1));
  return true;
}

// Splits "key = value"; false for comments, blank lines and lines without '='.
bool SplitKeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
  const std::string_view body = Trim(line);
  // A '[' line without ']' is neither a header nor a key.
  if (body.empty() || body.front() == ';' || body.front() == '[') return false;
  // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
  const size_t eq = body.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(body.substr(0, eq));
  if (key->empty()) return false;
  *value = Trim(body.substr(eq + 1));
  return true;
}

// A value as the profile functions hand it out: up to the first NUL, without
// one pair of enclosing quotes.
std::string_view CleanValue(std::string_view value) {
  const size_t nul = value.find('\0');
  if (nul != std::string_view::npos) value = value.substr(0, nul);
  // One pair is removed only when both ends carry the same quote: 'x' gives x, but "x' stays as it
  // is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string CutToBuffer(std::string_view text, size_t size) {
  // `size` counts room for a terminating NUL, as a C buffer would: size 4 keeps three characters,
  // and size 0 gives an empty string.
  if (size == 0) return {};
  return std::string(text.substr(0, size - 1));
}

// Line breaks inside a written value would split it into lines of their own.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

std::string ProfileFile::Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

bool ProfileFile::Load(const std::string& path) {
  // Starts empty, so a failed load leaves no stale lines behind.
  Parse({});
  protected_ = false;
  // Non-blocking so that a FIFO put in the file's place cannot hang us.
  const int fd = OpenFile(path, O_RDONLY | kOpenNonBlocking);
  if (fd < 0) {
    // A missing file or folder may be created by Save. Any other open failure marks the profile
    // protected, and Save then refuses it.
    protected_ = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  protected_ = true;
  FileFacts facts;
  // A directory, FIFO or device stays protected and is not parsed.
  if (DescriptorFacts(fd, &facts) != 0 || facts.kind != FileKind::Regular) {
    ::close(fd);
    return false;
  }
  std::string text;
  // One byte past the limit lets an oversized file show as total > kMaxFileSize without being read
  // in full.
  text.resize(kMaxFileSize + 1);
  size_t total = 0;
  while (total < text.size()) {
    const ssize_t n = ::read(fd, text.data() + total, text.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  if (total > kMaxFileSize) {
    Trace("profile: %s is larger than %zu bytes, not read\n", path.c_str(), kMaxFileSize);
    return false;
  }
  // Cleared only once the whole file has been read.
  protected_ = false;
  text.resize(total);
  Parse(text);
  return true;
}

void ProfileFile::Parse(std::string_view text) {
  // Section 0 holds the lines before the first header and has an empty header.
  sections_.assign(1, Section{});
  index_.clear();
  crlf_ = false;
  bool first_line = true;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Only the first line decides the ending of lines added later. Every line keeps its own '\r',
    // so Text gives back the endings each line was read with.
    if (first_line) crlf_ = !line.empty() && line.back() == '\r';
    first_line = false;
    std::string_view name;
    if (SectionName(line, &name)) {
      sections_.push_back(Section{std::string(line), {}});
      IndexSection(sections_.size() - 1);
    } else {
      sections_.back().lines.emplace_back(line);
    }
  }
}

void ProfileFile::IndexSection(size_t index) {
  std::string_view name;
  // Sections that repeat a name are all indexed, in file order.
  if (SectionName(sections_[index].header, &name)) index_[Lower(name)].push_back(index);
}

bool ProfileFile::FindKey(std::string_view section, std::string_view key, KeyLine* where) const {
  const auto it = index_.find(Lower(Trim(section)));
  if (it == index_.end()) return false;
  const std::string_view wanted = Trim(key);
  // The first matching key in the first section of that name wins.
  for (size_t s : it->second) {
    const auto& lines = sections_[s].lines;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string_view k, v;
      if (SplitKeyLine(lines[i], &k, &v) && EqualNoCase(k, wanted)) {
        *where = KeyLine{s, i};
        return true;
      }
    }
  }
  return false;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view fallback,
                                   size_t size) const {
  KeyLine at;
  if (!FindKey(section, key, &at)) return CutToBuffer(Trim(fallback), size);
  std::string_view k, v;
  SplitKeyLine(sections_[at.section].lines[at.line], &k, &v);
  return CutToBuffer(CleanValue(v), size);
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int fallback) const {
  KeyLine at;
  if (!FindKey(section, key, &at)) return fallback;
  std::string_view k, v;
  SplitKeyLine(sections_[at.section].lines[at.line], &k, &v);
  std::string_view text = CleanValue(v);
  if (text.empty()) return fallback;
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Digits end at the first non-digit: "12abc" gives 12, and "abc" gives 0 rather than the
  // fallback. The sum wraps modulo 2^32.
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  // Negated in unsigned arithmetic: "-5" becomes 2^32-5, which the cast turns back into -5.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (sections_.empty()) sections_.assign(1, Section{});
  // Only "\r" is added, because Text supplies the '\n'.
  const std::string eol = crlf_ ? "\r" : "";
  const std::string clean_value = OneLine(value);
  KeyLine at;
  if (FindKey(section, key, &at)) {
    std::string& line = sections_[at.section].lines[at.line];
    std::string_view k, v;
    SplitKeyLine(line, &k, &v);
    const bool line_crlf = !line.empty() && line.back() == '\r';
    // Keeps the key as it was spelt and the line's own ending, but drops the blanks around '=':
    // "Key = 1" becomes "Key=2".
    line = std::string(k) + "=" + clean_value + (line_crlf ? "\r" : "");
    return;
  }
  const std::string new_line = OneLine(Trim(key)) + "=" + clean_value + eol;
  const auto it = index_.find(Lower(Trim(section)));
  if (it != index_.end()) {
    // A new key goes into the first section of that name, just after its last key line, so
    // trailing comments and blank lines stay below it.
    auto& lines = sections_[it->second.front()].lines;
    size_t insert_at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string_view k, v;
      if (SplitKeyLine(lines[i], &k, &v)) insert_at = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
    return;
  }
  // An unknown section is added at the end, with its header built from the trimmed name.
  sections_.push_back(Section{"[" + OneLine(Trim(section)) + "]" + eol, {new_line}});
  IndexSection(sections_.size() - 1);
}

void ProfileFile::WriteInt(std::string_view section, std::string_view key, int value) {
  char text[16];
  // "%d" of any int takes at most 11 characters, so 16 is enough.
  std::snprintf(text, sizeof text, "%d", value);
  WriteString(section, key, text);
}

std::string ProfileFile::Text() const {
  std::string out;
  for (const Section& s : sections_) {
    // The empty header of section 0 writes no line. Each line ends in '\n', so a file without a
    // final newline gains one.
    if (!s.header.empty()) out.append(s.header).push_back('\n');
    for (const std::string& line : s.lines) out.append(line).push_back('\n');
  }
  return out;
}

bool ProfileFile::Save(const std::string& path) const {
  // Refuses an empty path and a file that Load found but could not read.
  if (protected_ || path.empty()) {
    SetLastError(kErrorInvalidData);
    return false;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  // Replace the file a symbolic link points to, not the link.
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::canonical(target, ec);
    // When canonical fails, the link path stays and the rename replaces the link itself.
    if (!ec) target = resolved;
  }
  // A failure here is ignored; MakeUniqueFile then fails and reports kErrorPathNotFound.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  // The temporary file sits in the target's folder, with a suffix for MakeUniqueFile to fill.
  std::string temp = target.string() + ".XXXXXX";
  const int fd = MakeUniqueFile(temp);
  if (fd < 0) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  FileFacts facts;
  // The new file takes the existing target's permissions, or 0644 when there is no target.
  SetDescriptorPermissions(fd, PathFacts(target.string(), &facts) == 0 ? facts.permissions : 0644);
  const std::string text = Text();
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, so the loop cannot spin.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  // The file is renamed only after a good close. On any failure the temporary file is removed, and
  // the target stays as it was.
  if (ok && RenameReplacing(temp, target.string()) != 0) ok = false;
  if (!ok) {
    RemoveFile(temp);
    SetLastError(kErrorIoDevice);
  }
  return ok;
}

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view fallback, size_t size) {
  ProfileFile file;
  // Load's result is not checked: a missing or unreadable file gives the fallback.
  file.Load(path);
  return file.GetString(section, key, fallback, size);
}

int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int fallback) {
  ProfileFile file;
  file.Load(path);
  return file.GetInt(section, key, fallback);
}

int WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) {
  ProfileFile file;
  // An existing file that could not be read makes Save refuse, so 0 is returned.
  file.Load(path);
  file.WriteString(section, key, value);
  return file.Save(path) ? 1 : 0;
}

}  // namespace lyr
