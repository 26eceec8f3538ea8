/*
 * Builds a BagIt bag inside a hidden ".NAME.incomplete" folder under the parent and renames it
 * into place once complete. Begin creates that folder and its data subfolder. The caller places
 * the payload files there and registers each with AddPayload, which checks the size on disk and
 * takes the digests as given. Finish writes the manifests, bag-info, tagmanifest and bagit.txt,
 * syncs everything to disk, and moves the folder to the first free name. Abandon deletes an
 * unfinished folder. settled_ marks a builder that is finished, abandoned or moved from; after
 * that, AddPayload and Finish refuse.
 */
#include "archive/bag.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "archive/sha256.h"
#include "transfer/partial_file.h"

namespace lyr {
namespace {

namespace fs = std::filesystem;

// The payload subfolder, and the prefix of every entry path written to the manifests.
constexpr const char* kPayload = "data";
// Finish tries NAME, then NAME_2 up to NAME_999.
constexpr int kMostSuffixes = 999;

// "rec" becomes ".rec.incomplete"; because ValidBagName rejects a leading dot, a finished bag's
// name never clashes with a working folder.
std::string IncompleteName(const std::string& bag_name) { return "." + bag_name + ".incomplete"; }

Error FsError(const std::error_code& ec, const std::string& path) { return Error::Os(ec.value(), path); }

// A bag's name is one folder name: nothing that climbs out of the parent or
// hides in it.
bool ValidBagName(const std::string& name) {
  // A leading dot also rules out "." and hidden names; both slash kinds and an embedded NUL are
  // refused.
  return !name.empty() && name != ".." && name[0] != '.' && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// Splits on '/' and rejects any empty, "." or ".." part, so "a//b", "a/" and "a/../b" all fail and
// "a/b" passes.
bool IsSafeRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

namespace {

std::string Sha256OfText(const std::string& text) {
  Sha256Context* c = Sha256Create();
  if (c == nullptr) return {};
  Sha256Digest d;
  // Passing the digest buffer finishes the hash in the same call, so one update covers the whole
  // text.
  Sha256Update(c, text.data(), static_cast<uint32_t>(text.size()), d.data());
  Sha256Free(c);
  return Sha256DigestText(d.data());
}

std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char text[16];
  // "YYYY-MM-DD" is 10 characters plus NUL, within the 16-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// A bag-info value over several lines goes on indented continuation lines.
std::string BagInfoLine(const std::string& label, const std::string& value) {
  // CR is dropped and every LF gets a two-space indent, so "a\r\nb" becomes "Label: a\n  b\n".
  std::string line = label + ": ";
  for (char c : value) {
    if (c == '\r') continue;
    line += c;
    if (c == '\n') line += "  ";
  }
  return line + "\n";
}

// A folder's own name list, and those of the folders inside it, to disk.
Status SyncTree(const fs::path& folder) {
  std::error_code ec;
  // Each folder below is synced before the top one; an iteration error ends the loop and is
  // returned.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) LYR_TRY(SyncToDisk(it->path().string()));
  }
  if (ec) return FsError(ec, folder.string());
  return SyncToDisk(folder.string());
}

}  // namespace

// Only '%', LF and CR are escaped, so every line of a manifest holds one path; "a%b" becomes
// "a%25b".
std::string EncodeManifestPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '%')
      out += "%25";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out += c;
  }
  return out;
}

bool DecodeManifestPath(const std::string& encoded, std::string* path) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out += encoded[i];
      continue;
    }
    // A '%' needs two more characters after it: "%2" fails and "%25" yields '%'.
    if (i + 2 >= encoded.size()) return false;
    const int high = hex(encoded[i + 1]), low = hex(encoded[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *path = std::move(out);
  return true;
}

BagBuilder::BagBuilder(std::string parent, std::string name, std::string folder)
    : parent_(std::move(parent)),
      name_(std::move(name)),
      folder_(std::move(folder)),
      payload_folder_((fs::path(folder_) / kPayload).string()) {}

// The source is marked settled so that neither its Finish nor its Abandon touches the folder it no
// longer owns.
BagBuilder::BagBuilder(BagBuilder&& other) noexcept
    : parent_(std::move(other.parent_)),
      name_(std::move(other.name_)),
      folder_(std::move(other.folder_)),
      payload_folder_(std::move(other.payload_folder_)),
      entries_(std::move(other.entries_)),
      settled_(std::exchange(other.settled_, true)) {}

Result<BagBuilder> BagBuilder::Begin(const std::string& parent_folder, const std::string& bag_name) {
  if (!ValidBagName(bag_name))
    return Error::Os(EINVAL, "bag name \"" + bag_name + "\"", kErrorInvalidParameter);
  const fs::path folder = fs::path(parent_folder) / IncompleteName(bag_name);
  std::error_code ec;
  // One left by a run that did not finish is evidence of it: never reused.
  if (!fs::create_directory(folder, ec))
    return FsError(ec ? ec : std::make_error_code(std::errc::file_exists), folder.string());
  if (!fs::create_directory(folder / kPayload, ec)) return FsError(ec, (folder / kPayload).string());
  return BagBuilder(parent_folder, bag_name, folder.string());
}

// Entries are stored as "data/PATH"; a repeated path, a size that differs from the file on disk,
// or digests whose lengths are not 40 and 64 characters are refused.
Status BagBuilder::AddPayload(const std::string& relative_path, uint64_t size, const FileDigests& digests) {
  if (settled_) return Error::Os(EINVAL, folder_ + " (finished)", kErrorInvalidParameter);
  if (!IsSafeRelativePath(relative_path))
    return Error::Os(EINVAL, "payload path \"" + relative_path + "\"", kErrorInvalidParameter);
  const std::string path = std::string(kPayload) + "/" + relative_path;
  for (const Entry& e : entries_) {
    if (e.path == path)
      return Error::Os(EEXIST, payload_folder_ + "/" + relative_path, kErrorInvalidParameter);
  }
  // The caller's numbers go into the manifests: they must be the file's.
  std::error_code ec;
  const uint64_t found = fs::file_size(fs::path(folder_) / path, ec);
  if (ec) return FsError(ec, payload_folder_ + "/" + relative_path);
  if (found != size)
    return Error::Os(EINVAL,
                     payload_folder_ + "/" + relative_path + " (" + std::to_string(found) + " bytes, not " +
                         std::to_string(size) + ")",
                     kErrorInvalidData);
  if (digests.sha1.size() != 40 || digests.sha256.size() != 64)
    return Error::Os(EINVAL, payload_folder_ + "/" + relative_path + " (no digests)", kErrorInvalidParameter);
  entries_.push_back({path, size, digests});
  return {};
}

Status BagBuilder::Finish(std::vector<std::pair<std::string, std::string>> bag_info) {
  if (settled_) return Error::Os(EINVAL, folder_ + " (finished)", kErrorInvalidParameter);
  std::string manifest256, manifest1;
  uint64_t octets = 0;
  for (const Entry& e : entries_) {
    manifest256 += e.digests.sha256 + "  " + EncodeManifestPath(e.path) + "\n";
    manifest1 += e.digests.sha1 + "  " + EncodeManifestPath(e.path) + "\n";
    octets += e.size;
  }
  std::string info;
  for (const auto& [label, value] : bag_info) {
    // A colon, CR or LF would break the "label: value" line, and a leading blank would read as a
    // continuation line.
    if (label.empty() || label.find_first_of(":\r\n") != std::string::npos || label.front() == ' ' ||
        label.front() == '\t')
      return Error::Os(EINVAL, "bag-info label \"" + label + "\"", kErrorInvalidParameter);
    // These two are the builder's own, from what it holds.
    if (label == "Bagging-Date" || label == "Payload-Oxum") continue;
    info += BagInfoLine(label, value);
  }
  info += BagInfoLine("Bagging-Date", TodayUtc());
  // Three files of 100, 200 and 300 bytes give "600.3".
  info += BagInfoLine("Payload-Oxum", std::to_string(octets) + "." + std::to_string(entries_.size()));
  const std::string bagit = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";

  // bagit.txt last: a folder without it is no bag to anyone.
  const std::pair<const char*, const std::string*> tag_files[] = {
      {"manifest-sha256.txt", &manifest256},
      {"manifest-sha1.txt", &manifest1},
      {"bag-info.txt", &info},
  };
  std::string tagmanifest;
  // The bagit.txt digest is taken from the text before that file is written.
  for (const auto& [name, text] : tag_files) tagmanifest += Sha256OfText(*text) + "  " + name + "\n";
  tagmanifest += Sha256OfText(bagit) + "  bagit.txt\n";

  const fs::path folder(folder_);
  // Written in order: both manifests, bag-info, tagmanifest, and bagit.txt last.
  for (const auto& [name, text] : tag_files) LYR_TRY(AppendWhole((folder / name).string(), *text));
  LYR_TRY(AppendWhole((folder / "tagmanifest-sha256.txt").string(), tagmanifest));
  LYR_TRY(AppendWhole((folder / "bagit.txt").string(), bagit));

  // The payload as the caller placed it, and every name in the bag.
  for (const Entry& e : entries_) LYR_TRY(SyncToDisk((folder / e.path).string()));
  LYR_TRY(SyncTree(folder));

  // EEXIST or ENOTEMPTY means the name is taken and the next suffix is tried; any other error
  // returns with settled_ still false, so Abandon can still remove the folder.
  for (int n = 1; n <= kMostSuffixes; ++n) {
    const std::string name = n == 1 ? name_ : name_ + "_" + std::to_string(n);
    const std::string target = (fs::path(parent_) / name).string();
    Status moved = MoveNoReplace(folder_, target);
    if (moved.ok()) {
      folder_ = target;
      payload_folder_ = (fs::path(target) / kPayload).string();
      settled_ = true;
      // Syncing the parent makes the rename itself persist.
      return SyncToDisk(parent_);
    }
    if (moved.error().os_error != EEXIST && moved.error().os_error != ENOTEMPTY) return moved;
  }
  // All 999 names are taken; the folder stays incomplete.
  return Error::Os(
      EEXIST, (fs::path(parent_) / name_).string() + " (and _2 to _" + std::to_string(kMostSuffixes) + ")");
}

// Errors from removal are ignored, and after a successful Finish nothing is deleted.
void BagBuilder::Abandon() {
  if (settled_) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  settled_ = true;
}

}  // namespace lyr
