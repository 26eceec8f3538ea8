/*
 * Helpers shared by the archive tests: whole-file binary reads and writes, and bags built the way
 * the ingest builds them. AddFile writes a payload file, digests it and registers it with the
 * builder. MakeBag begins a bag, adds three files and finishes it, which gives tests a complete
 * folder to damage or verify. Each failing step throws std::runtime_error with the error's
 * message, so a broken fixture ends the test instead of handing back a half-made bag.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/bag.h"
#include "archive/file_digests.h"
#include "job/job_reporter.h"

namespace lyr_test {

// A path that cannot be opened yields an empty string, because the failed stream gives no
// characters.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  // The parent folders are created first, so a nested path such as "sub/c.wav" can be written into
  // a fresh payload folder.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Places a file in the bag's payload and records it, as the ingest does.
inline void AddFile(lyr::BagBuilder& bag, const std::string& relative, const std::string& content) {
  const auto path = std::filesystem::path(bag.PayloadFolder()) / relative;
  WriteText(path, content);
  lyr::SilentReporter silent;
  // The arguments 0 and 1 place this file as the only one of the job, and the silent reporter
  // discards its progress.
  auto digests = lyr::DigestFileBoth(silent, path.string(), 0, 1);
  if (!digests.ok()) throw std::runtime_error(digests.error().Message());
  auto added = bag.AddPayload(relative, content.size(), digests.value());
  if (!added.ok()) throw std::runtime_error(added.error().Message());
}

// A finished bag of three files, one in a folder; returns its folder.
inline std::string MakeBag(const std::filesystem::path& parent, const std::string& name) {
  auto bag = lyr::BagBuilder::Begin(parent.string(), name);
  if (!bag.ok()) throw std::runtime_error(bag.error().Message());
  AddFile(bag.value(), "a.wav", std::string(5000, 'a'));
  AddFile(bag.value(), "b.mp2", "bbbb");
  AddFile(bag.value(), "sub/c.wav", std::string(70000, 'c'));
  auto finished = bag.value().Finish({{"External-Identifier", "SN-1"}});
  if (!finished.ok()) throw std::runtime_error(finished.error().Message());
  return bag.value().Folder();
}

}  // namespace lyr_test
