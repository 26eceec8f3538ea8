#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/file_digests.h"
#include "platform/result.h"

namespace lyr {

// Writes one bag (BagIt 1.0): the payload goes under data/ of a folder whose
// name never looks like a bag (".NAME.incomplete"); Finish writes the tag
// files, syncs everything and only then gives the folder its final name, so
// a bag that did not finish never looks complete. The final name, when
// taken, gets "_2", "_3", ... as export file names do.
class BagBuilder {
 public:
  // Makes the temporary folder and its data/ in `parent_folder`. A temporary
  // folder left by an earlier run under the same name is an error, never
  // reused.
  static Result<BagBuilder> Begin(const std::string& parent_folder, const std::string& bag_name);

  BagBuilder(BagBuilder&& other) noexcept;
  BagBuilder& operator=(BagBuilder&&) = delete;
  BagBuilder(const BagBuilder&) = delete;
  // A bag neither finished nor abandoned stays where it is, under the
  // temporary name, for someone to look at.
  ~BagBuilder() = default;

  // <temp bag>/data/, files are placed here by the caller (durably: synced).
  const std::string& PayloadFolder() const { return payload_folder_; }
  // The folder now: the temporary one until Finish, the final one after.
  const std::string& Folder() const { return folder_; }

  // Records a payload file placed by the caller; `relative_path` is relative
  // to data/, with "/" between folders. A path given twice, one climbing out
  // of data/ or an absolute one is an error.
  Status AddPayload(const std::string& relative_path, uint64_t size, const FileDigests& digests);

  // Writes bagit.txt, the payload manifests (sha256, sha1), bag-info.txt
  // (the given fields in order, then Bagging-Date and Payload-Oxum) and
  // tagmanifest-sha256.txt, syncs them and the folders, then renames the
  // folder to its final name. Folder() then names the finished bag.
  Status Finish(std::vector<std::pair<std::string, std::string>> bag_info);

  // Removes the temporary folder and everything in it.
  void Abandon();

 private:
  BagBuilder(std::string parent, std::string name, std::string folder);

  struct Entry {
    std::string path;
    uint64_t size;
    FileDigests digests;
  };
  std::string parent_;
  std::string name_;
  std::string folder_;
  std::string payload_folder_;
  std::vector<Entry> entries_;
  bool settled_ = false;
};

// A path inside a folder: parts joined by "/", none empty, "." or "..", not
// absolute, no backslash; so it can never name anything outside.
bool IsSafeRelativePath(const std::string& path);

// A path as a manifest line carries it: CR, LF and "%" percent-encoded.
std::string EncodeManifestPath(const std::string& path);
// The reverse; false for a "%" not followed by two hexadecimal digits.
bool DecodeManifestPath(const std::string& encoded, std::string* path);

}  // namespace lyr
