#include "archive/bag.h"

namespace lyr {
Result<BagBuilder> BagBuilder::Begin(const std::string& parent, const std::string&) {
  return Error::Code(kErrorNotEnoughMemory, parent);
}
BagBuilder::BagBuilder(BagBuilder&& other) noexcept = default;
Status BagBuilder::AddPayload(const std::string&, uint64_t, const FileDigests&) { return {}; }
Status BagBuilder::Finish(std::vector<std::pair<std::string, std::string>>) { return {}; }
void BagBuilder::Abandon() {}
std::string EncodeManifestPath(const std::string& path) { return path; }
bool DecodeManifestPath(const std::string& encoded, std::string* path) {
  *path = encoded;
  return true;
}
}  // namespace lyr
