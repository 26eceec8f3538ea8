// Prints "<digest>  <file>" for each file, as sha256sum does, reading in
// the 1 MiB pieces the archive's digest routine reads.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/sha256.h"

int main(int argc, char** argv) {
  int status = 0;
  std::vector<unsigned char> buffer(1 << 20);
  for (int i = 1; i < argc; ++i) {
    std::FILE* file = std::fopen(argv[i], "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "lyr-sha256sum: %s: cannot read\n", argv[i]);
      status = 1;
      continue;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    lyr::Sha256Context* context = lyr::Sha256Create();
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
      lyr::Sha256Update(context, buffer.data(), static_cast<uint32_t>(n));
    lyr::Sha256Digest digest;
    lyr::Sha256Update(context, buffer.data(), 0, digest.data());
    lyr::Sha256Free(context);
    std::fclose(file);
    std::printf("%s  %s\n", lyr::Sha256DigestText(digest.data()).c_str(), argv[i]);
  }
  return status;
}
