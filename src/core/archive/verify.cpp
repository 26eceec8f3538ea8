/*
 * Checks an archive folder against its manifests. VerifyArchive finds BagIt bags and folders
 * holding manifest.sha1 and hands each to a Checker. PlanBag and PlanFlat read the manifests, note
 * structural problems (malformed lines, missing or extra files, paths outside the folder, a wrong
 * Payload-Oxum) and queue one FileJob per listed file. Run then digests each queued file once for
 * both algorithms and compares the results with the manifests. Problems are collected rather than
 * returned; only a cancelled run, a root that cannot be listed, or finding nothing to check ends
 * in an error.
 */
#include "archive/verify.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "archive/bag.h"
#include "archive/file_digests.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace lyr {
namespace {

namespace fs = std::filesystem;
using Kind = ArchiveProblem::Kind;

constexpr const char* kFlatManifest = "manifest.sha1";
constexpr const char* kCustodyLog = "custody.log";
// Caps what ReadSmallFile holds in memory: a manifest or tag file over 64 MiB is an EFBIG error.
constexpr uint64_t kMostTagFileBytes = 64ull << 20;

Result<std::string> ReadSmallFile(const std::string& path) {
  UniqueFd file(OpenFile(path, O_RDONLY));
  if (!file.valid()) return Error::Os(errno, path);
  std::string text;
  char buffer[65536];
  while (true) {
    // Reads at an offset equal to the bytes read so far, and a read of zero bytes marks the end.
    const long long n = ReadFileAt(file.get(), buffer, sizeof buffer, text.size());
    if (n < 0) return Error::Os(errno, path);
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMostTagFileBytes) return Error::Os(EFBIG, path);
  }
}

// Splits on LF and strips one trailing CR, so CRLF files parse the same. Empty lines are dropped,
// so a blank line is never reported as malformed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool IsHex(const std::string& s, size_t length) {
  return s.size() == length && std::all_of(s.begin(), s.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// What a file's digests should be; empty where no manifest says.
struct Expected {
  std::string sha1, sha256;
};

// One file to read: where it is and what its manifests say.
struct FileJob {
  std::string folder;  // the bag or flat folder, as problems name it
  std::string path;    // relative to it
  fs::path file;
  Expected expected;
  uint64_t size = 0;
};

// Collects problems and file jobs: the Plan calls add to both, Run consumes the jobs, and Take
// moves the result out. VerifyArchive also calls Problem directly, for unfinished bags.
class Checker {
 public:
  explicit Checker(JobReporter& window) : reporter_(window) {}

  void Problem(Kind kind, const std::string& folder, const std::string& path, const std::string& detail) {
    check_.problems.push_back({kind, folder, path, detail});
  }

  void PlanBag(const fs::path& bag);
  void PlanFlat(const fs::path& folder);
  Status Run();
  ArchiveCheck Take() { return std::move(check_); }

 private:
  // Reads a manifest of `algorithm` ("sha256", "sha1") into `into`, relative
  // paths to digests; false (a problem noted) when it cannot be read.
  bool ReadBagManifest(const fs::path& bag, const std::string& name,
                       std::map<std::string, std::string>* into);
  void AddJob(const std::string& folder, const std::string& path, const fs::path& file, Expected expected);

  GatedReporter reporter_;
  ArchiveCheck check_;
  std::vector<FileJob> jobs_;
};

bool Checker::ReadBagManifest(const fs::path& bag, const std::string& name,
                              std::map<std::string, std::string>* into) {
  const std::string shown = bag.string();
  Result<std::string> text = ReadSmallFile((bag / name).string());
  if (!text) {
    Problem(Kind::Unreadable, shown, name, text.error().Message());
    return false;
  }
  // A line is DIGEST, blanks, then a percent-encoded path; the digest must be 64 hex digits for a
  // sha256 manifest and 40 otherwise. A path named twice keeps its last digest. Digests are
  // lowercased so they compare with the lowercase text the digest pass produces.
  const size_t digest_length = name.find("sha256") != std::string::npos ? 64 : 40;
  for (const std::string& line : Lines(text.value())) {
    const size_t gap = line.find_first_of(" \t");
    const size_t path_at = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    std::string path;
    if (path_at == std::string::npos || !IsHex(line.substr(0, gap), digest_length) ||
        !DecodeManifestPath(line.substr(path_at), &path)) {
      Problem(Kind::Malformed, shown, name, "line \"" + line + "\"");
      continue;
    }
    (*into)[path] = Lower(line.substr(0, gap));
  }
  return true;
}

void Checker::AddJob(const std::string& folder, const std::string& path, const fs::path& file,
                     Expected expected) {
  std::error_code ec;
  // A listed path that is absent or not a regular file, such as a folder, is reported as missing
  // and gets no job.
  if (!fs::is_regular_file(file, ec)) {
    Problem(Kind::Missing, folder, path, {});
    return;
  }
  // This size drives the overall progress bar in Run; the digest pass itself uses the length it
  // finds when it opens the file.
  const uint64_t size = fs::file_size(file, ec);
  if (ec) {
    Problem(Kind::Unreadable, folder, path, ec.message());
    return;
  }
  jobs_.push_back({folder, path, file, std::move(expected), size});
}

void Checker::PlanBag(const fs::path& bag) {
  const std::string shown = bag.string();
  ++check_.bags;
  Result<std::string> declaration = ReadSmallFile((bag / "bagit.txt").string());
  if (!declaration) {
    Problem(Kind::Malformed, shown, "bagit.txt", declaration.error().Message());
  } else if (declaration.value().find("BagIt-Version:") == std::string::npos) {
    Problem(Kind::Malformed, shown, "bagit.txt", "no BagIt-Version");
  }

  // The manifests this verifier can check; others (md5, sha512) are left to
  // tools that know them.
  std::map<std::string, std::string> payload256, payload1, tag256, tag1;
  // Set for a payload manifest even when reading it failed, so that failure is not also reported
  // as a bag with no payload manifest.
  bool have_payload_manifest = false;
  const std::pair<const char*, std::map<std::string, std::string>*> manifests[] = {
      {"manifest-sha256.txt", &payload256},
      {"manifest-sha1.txt", &payload1},
      {"tagmanifest-sha256.txt", &tag256},
      {"tagmanifest-sha1.txt", &tag1},
  };
  std::vector<std::string> payload_manifests;
  for (const auto& [name, into] : manifests) {
    if (!Exists(bag / name)) continue;
    const bool payload = std::string(name).rfind("manifest-", 0) == 0;
    if (ReadBagManifest(bag, name, into) && payload) payload_manifests.push_back(name);
    have_payload_manifest |= payload;
  }
  if (!have_payload_manifest)
    Problem(Kind::Malformed, shown, {}, "no manifest-sha256.txt or manifest-sha1.txt");

  // Every payload file named, in every payload manifest.
  std::map<std::string, Expected> payload;
  for (const auto& [path, digest] : payload256) payload[path].sha256 = digest;
  for (const auto& [path, digest] : payload1) payload[path].sha1 = digest;
  // When a payload manifest was read and lists anything, every path must appear in it; a manifest
  // that lists nothing is not held against the other.
  for (const auto& [path, expected] : payload) {
    // Paths outside data/ or able to climb out are reported here and are never read, because the
    // job loop below skips them too.
    if (path.rfind("data/", 0) != 0 || !IsSafeRelativePath(path)) {
      Problem(Kind::Malformed, shown, path, "a payload manifest names a file outside data/");
      continue;
    }
    if (!payload256.empty() && payload256.count(path) == 0)
      Problem(Kind::Malformed, shown, path, "not in manifest-sha256.txt");
    if (!payload1.empty() && payload1.count(path) == 0)
      Problem(Kind::Malformed, shown, path, "not in manifest-sha1.txt");
  }

  // What is in data/: files no manifest names, and the Oxum.
  uint64_t octets = 0, count = 0;
  std::error_code ec;
  std::vector<std::string> found;
  // Errors on single entries are ignored; an error of the walk itself stops it and is reported
  // once, under data.
  for (fs::recursive_directory_iterator it(bag / "data", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    found.push_back(it->path().lexically_relative(bag).generic_string());
    octets += it->file_size(file_ec);
    ++count;
  }
  if (ec) Problem(Kind::Unreadable, shown, "data", ec.message());
  std::sort(found.begin(), found.end());
  for (const std::string& path : found) {
    if (payload.count(path) == 0) Problem(Kind::Extra, shown, path, {});
  }
  for (const auto& [path, expected] : payload) {
    if (path.rfind("data/", 0) == 0 && IsSafeRelativePath(path))
      AddJob(shown, path, bag / fs::path(path), expected);
  }

  Result<std::string> info = ReadSmallFile((bag / "bag-info.txt").string());
  if (info) {
    for (const std::string& line : Lines(info.value())) {
      if (line.rfind("Payload-Oxum:", 0) != 0) continue;
      // 13 is the length of "Payload-Oxum:", and leading blanks are then dropped. The value is
      // compared as text with octets.count, so 3 files of 1000 bytes in all must read "1000.3". A
      // missing or unreadable bag-info.txt is not itself reported.
      std::string oxum = line.substr(13);
      oxum.erase(0, oxum.find_first_not_of(" \t"));
      const std::string actual = std::to_string(octets) + "." + std::to_string(count);
      if (oxum != actual)
        Problem(Kind::WrongOxum, shown, "bag-info.txt", "Payload-Oxum " + oxum + ", payload " + actual);
    }
  }

  std::map<std::string, Expected> tags;
  for (const auto& [path, digest] : tag256) tags[path].sha256 = digest;
  for (const auto& [path, digest] : tag1) tags[path].sha1 = digest;
  for (const auto& [path, expected] : tags) {
    // Tag manifests may list only tag files; a path under data/, or one that could leave the bag,
    // is refused.
    if (path.rfind("data/", 0) == 0 || !IsSafeRelativePath(path)) {
      Problem(Kind::Malformed, shown, path, "a tag manifest names a payload file or one outside the bag");
      continue;
    }
    AddJob(shown, path, bag / fs::path(path), expected);
  }
}

// A name from a flat manifest: on this side a backslash is part of a name,
// not a separator.
bool IsSafeFlatName(std::string name) {
#ifndef _WIN32
  // Outside Windows a backslash is an ordinary name character, so it is replaced before the check,
  // which refuses backslashes. On Windows the name is left as it is, and a backslash makes it
  // unsafe.
  std::replace(name.begin(), name.end(), '\\', '_');
#endif
  return IsSafeRelativePath(name);
}

// One line of sha1sum -c input: "DIGEST  NAME" or "DIGEST *NAME", and a
// name with a backslash or newline escaped behind a leading backslash.
bool ParseFlatLine(const std::string& line, std::string* digest, std::string* name) {
  const bool escaped = !line.empty() && line[0] == '\\';
  const size_t at = escaped ? 1 : 0;
  // Requires 40 hex digits, a space, a space or '*', and at least one name character after the
  // optional leading backslash. For example, 40 digits then "  a.wav" gives the name "a.wav".
  if (line.size() < at + 42 || (line[at + 41] != ' ' && line[at + 41] != '*') || line[at + 40] != ' ')
    return false;
  *digest = line.substr(at, 40);
  if (!IsHex(*digest, 40)) return false;
  const std::string raw = line.substr(at + 42);
  if (!escaped) {
    *name = raw;
    return !raw.empty();
  }
  // An escaped name may contain only a backslash followed by a backslash, n or r. Any other
  // escape, or a lone backslash at the end, makes the line invalid.
  name->clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      *name += raw[i];
      continue;
    }
    if (++i == raw.size()) return false;
    if (raw[i] == '\\')
      *name += '\\';
    else if (raw[i] == 'n')
      *name += '\n';
    else if (raw[i] == 'r')
      *name += '\r';
    else
      return false;
  }
  return !name->empty();
}

void Checker::PlanFlat(const fs::path& folder) {
  const std::string shown = folder.string();
  ++check_.flat_folders;
  Result<std::string> text = ReadSmallFile((folder / kFlatManifest).string());
  if (!text) {
    Problem(Kind::Unreadable, shown, kFlatManifest, text.error().Message());
    return;
  }
  std::map<std::string, Expected> listed;
  for (const std::string& line : Lines(text.value())) {
    std::string digest, name;
    if (!ParseFlatLine(line, &digest, &name) || !IsSafeFlatName(name)) {
      Problem(Kind::Malformed, shown, kFlatManifest, "line \"" + line + "\"");
      continue;
    }
    listed[name].sha1 = Lower(digest);
  }
  // Files beside the manifest that it does not name: the manifest and the
  // custody log, hidden files (a copy in progress) and each recording's
  // SHA-1 .txt are the archive's own.
  std::set<std::string> stems;
  // Stems of the listed names, so that a recording's .txt beside it, such as take1.txt next to
  // take1.wav, is not counted as extra.
  for (const auto& [name, expected] : listed)
    stems.insert(fs::path(name).replace_extension().generic_string());
  std::error_code ec;
  std::vector<std::string> extra;
  // Only regular files directly in the folder can be extra; subfolders are not walked, though
  // listed names inside them are still checked.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    const std::string name = it->path().filename().generic_string();
    if (name == kFlatManifest || name == kCustodyLog || name[0] == '.' || listed.count(name) != 0) continue;
    const fs::path as_path = fs::path(name);
    if (as_path.extension() == ".txt" &&
        stems.count(fs::path(as_path).replace_extension().generic_string()) != 0)
      continue;
    extra.push_back(name);
  }
  if (ec) Problem(Kind::Unreadable, shown, {}, ec.message());
  std::sort(extra.begin(), extra.end());
  for (const std::string& name : extra) Problem(Kind::Extra, shown, name, {});
  for (const auto& [name, expected] : listed) AddJob(shown, name, folder / fs::path(name), expected);
}

Status Checker::Run() {
  uint64_t total = 0;
  for (const FileJob& job : jobs_) total += job.size;
  uint64_t before = 0;
  for (size_t i = 0; i < jobs_.size(); ++i) {
    const FileJob& job = jobs_[i];
    reporter_.SetStatus(job.folder + "/" + job.path);
    Result<FileDigests> digests = DigestFileBothWith(job.file.string(), [&](uint64_t done, uint64_t length) {
      if (total > 0)
        reporter_.SetProgress(static_cast<int>((before + std::min(done, job.size)) * 100 / total));
      reporter_.SetFileProgress(length == 0 ? 100 : static_cast<int>(done * 100 / length));
      return !reporter_.CancelRequested();
    });
    // Advanced before the error checks, so a failed file still moves later progress past its
    // share.
    before += job.size;
    if (!digests) {
      // Cancelling ends the whole check with the error; any other failure is noted as unreadable
      // and the next file is read.
      if (digests.error().code == kErrorCancelled) return digests.error();
      Problem(Kind::Unreadable, job.folder, job.path, digests.error().Message());
      continue;
    }
    ++check_.files;
    check_.bytes += job.size;
    std::string detail;
    // An empty expected digest means no manifest gave one, so it is not compared. Both mismatches
    // go into a single problem.
    if (!job.expected.sha256.empty() && job.expected.sha256 != digests.value().sha256)
      detail = "sha256 " + job.expected.sha256 + " expected, " + digests.value().sha256 + " found";
    if (!job.expected.sha1.empty() && job.expected.sha1 != digests.value().sha1)
      detail += (detail.empty() ? "" : "; ") + std::string("sha1 ") + job.expected.sha1 + " expected, " +
                digests.value().sha1 + " found";
    if (!detail.empty()) Problem(Kind::Changed, job.folder, job.path, detail);
  }
  reporter_.SetProgress(100);
  return {};
}

bool IsBag(const fs::path& p) { return Exists(p / "bagit.txt"); }
bool IsFlat(const fs::path& p) { return Exists(p / kFlatManifest); }

}  // namespace

const char* ArchiveProblemKindName(ArchiveProblem::Kind kind) {
  switch (kind) {
    case Kind::Missing:
      return "missing";
    case Kind::Extra:
      return "extra";
    case Kind::Changed:
      return "changed";
    case Kind::WrongOxum:
      return "wrong-oxum";
    case Kind::Unreadable:
      return "unreadable";
    case Kind::Malformed:
      return "malformed";
    case Kind::Unfinished:
      return "unfinished";
  }
  return "unknown";
}

Result<ArchiveCheck> VerifyArchive(const std::string& dir, JobReporter& window) {
  const fs::path root = fs::path(dir);
  if (!IsFolder(root)) {
    // The status call supplies the system's reason when there is one; otherwise the error is
    // ENOTDIR.
    std::error_code ec;
    (void)fs::status(root, ec);
    return Error::Os(ec ? ec.value() : ENOTDIR, dir);
  }
  Checker checker(window);
  // A root that is itself a bag is checked alone. Otherwise the root's own manifest.sha1 and each
  // direct subfolder are checked, one level deep, in sorted order.
  if (IsBag(root)) {
    checker.PlanBag(root);
  } else {
    // An archive: its own flat manifest, and the bags and flat folders in it.
    if (IsFlat(root)) checker.PlanFlat(root);
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code dir_ec;
      if (it->is_directory(dir_ec)) folders.push_back(it->path());
    }
    if (ec) return Error::Os(ec.value(), dir);
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
      const std::string name = folder.filename().generic_string();
      const std::string suffix = ".incomplete";
      // Matches the temporary name BagBuilder gives a bag: a leading dot, at least one more
      // character, then .incomplete. Such a folder is reported, not read.
      if (name.size() > suffix.size() + 1 && name[0] == '.' &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        checker.Problem(Kind::Unfinished, folder.string(), {}, "a bag whose writing did not finish");
      } else if (IsBag(folder)) {
        checker.PlanBag(folder);
      } else if (IsFlat(folder)) {
        checker.PlanFlat(folder);
      }
    }
  }
  LYR_TRY(checker.Run());
  ArchiveCheck check = checker.Take();
  // Nothing planned and nothing reported means the folder held no bag and no flat manifest. An
  // archive holding only unfinished bags still returns its problems.
  if (check.bags + check.flat_folders == 0 && check.problems.empty())
    return Error::Code(kErrorFileNotFound, dir + " (no bag and no " + kFlatManifest + " in it)");
  return check;
}

}  // namespace lyr
