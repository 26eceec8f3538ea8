// The ingest station against three stand-ins served at once: each in a bag
// of its own, checked from the outside (tests/e2e/bag_check.py, written from
// RFC 8493), the custody log line by line, and nothing deleted from a
// recorder whose copy was not verified.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"

namespace {

using json = nlohmann::json;
using lyr_test::RunResult;
using lyr_test::ServedRecorder;
using lyr_test::Slurp;
namespace fs = std::filesystem;

bool Within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Recordings the stand-in holds, and those of them marked copied.
size_t Held(const ServedRecorder& rec, const char* extension) {
  size_t n = 0;
  for (const auto& f : fs::directory_iterator(rec.store() / "recordings"))
    n += f.path().extension() == extension;
  return n;
}

// Payload files of an unfinished bag of `serial`: a hidden folder.
size_t UnfinishedCopies(const fs::path& archive, const std::string& serial) {
  size_t n = 0;
  for (const auto& d : fs::directory_iterator(archive)) {
    const std::string name = d.path().filename().string();
    if (name[0] != '.' || name.find(serial) == std::string::npos || !fs::is_directory(d.path() / "data"))
      continue;
    for (const auto& f : fs::directory_iterator(d.path() / "data")) n += f.path().extension() == ".wav";
  }
  return n;
}

TEST(IngestStation, ThreeRecordersAtOnceEachInABagOfItsOwn) {
  LYR_REQUIRE_FUSE();
  ServedRecorder good, faulty, pulled;
  lyr_test::EditConfig(faulty.store(), [](json& j) { j["faults"]["read_fail_offset"] = 300000; });
  // Slow enough to be unplugged in the middle of its recordings.
  lyr_test::EditConfig(pulled.store(), [](json& j) { j["faults"]["slow_reply_ms"] = 15; });
  const fs::path root = good.dir() / "sys";
  const fs::path archive = good.dir() / "archive";
  fs::create_directories(root);
  const pid_t watch = lyr_test::Spawn(
      {lyr_test::LyrctlPath(), "ingest", "--watch", "--bag", "--delete-after-verify", "--to",
       archive.string(), "--source-organization", "Test Archive", "--contact-name", "A. Tester"},
      good.dir() / "watch.out", good.dir() / "watch.err", {"LYR_SYSFS_ROOT=" + root.string()});
  ASSERT_GT(watch, 0);
  const auto plug = [&](const char* serial) {
    return std::vector<std::string>{"--sysfs", root.string(), "--serial", serial};
  };
  ASSERT_TRUE(pulled.Start(plug("STA03")));
  ASSERT_TRUE(good.Start(plug("STA01")));
  ASSERT_TRUE(faulty.Start(plug("STA02")));
  // Halfway: one copy in its bag, then the plug is pulled.
  ASSERT_TRUE(Within(std::chrono::seconds(60), [&] {
    return fs::exists(archive) && UnfinishedCopies(archive, "STA03") >= 1;
  })) << Slurp(good.dir() / "watch.err");
  ::kill(pulled.pid(), SIGUSR1);
  const auto out = [&] { return Slurp(good.dir() / "watch.out"); };
  const auto err = [&] { return Slurp(good.dir() / "watch.err"); };
  EXPECT_TRUE(Within(std::chrono::seconds(120),
                     [&] {
                       return out().find("recorder STA01: ingested 6, deleted 6") != std::string::npos &&
                              err().find("recorder STA02: ") != std::string::npos &&
                              err().find("recorder STA03 was unplugged") != std::string::npos;
                     }))
      << out() << err();
  ::kill(watch, SIGTERM);
  const int code = lyr_test::WaitExitWithin(watch, std::chrono::seconds(20));
  if (code < 0) lyr_test::Kill(watch);
  EXPECT_EQ(code, 1) << err();  // not every recording was ingested
  EXPECT_NE(err().find("Read file error!"), std::string::npos) << err();

  const RunResult checked =
      lyr_test::Run({"/usr/bin/env", "python3", std::string(LYR_TEST_SOURCE_DIR) + "/tests/e2e/bag_check.py",
                     archive.string()});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  const json report = json::parse(checked.out);
  std::map<std::string, json> bag_of;
  for (const auto& [name, bag] : report["bags"].items()) {
    EXPECT_TRUE(bag["faults"].empty()) << name << ": " << bag["faults"].dump(1);
    bag_of[bag["fields"].value("External-Identifier", "")] = bag;
    EXPECT_EQ(bag["fields"].value("Source-Organization", ""), "Test Archive");
    EXPECT_EQ(bag["fields"].value("Contact-Name", ""), "A. Tester");
    EXPECT_EQ(bag["fields"].value("X-Recorder-Firmware", "").rfind("V", 0), 0u) << bag["fields"].dump();
    EXPECT_TRUE(bag["fields"].contains("X-Recorder-Clock-Offset")) << bag["fields"].dump();
  }
  // The one that was pulled has no finished bag; its copies stay in the unfinished one.
  ASSERT_EQ(bag_of.count("STA01"), 1u) << checked.out;
  ASSERT_EQ(bag_of.count("STA02"), 1u) << checked.out;
  EXPECT_EQ(bag_of.count("STA03"), 0u) << checked.out;
  EXPECT_EQ(bag_of["STA01"]["files"].size(), 6u);
  EXPECT_GE(UnfinishedCopies(archive, "STA03"), 1u);

  const json& custody = report["custody"];
  EXPECT_TRUE(custody["faults"].empty()) << custody["faults"].dump(1);
  std::map<std::string, size_t> copied, deleted;
  for (const auto& line : custody["lines"]) {
    const std::string serial = line["recorder_serial"];
    (line["deleted"].get<bool>() ? deleted : copied)[serial]++;
    EXPECT_EQ(line["program_version"].get<std::string>().rfind("lyrctl ", 0), 0u) << line.dump();
  }
  EXPECT_EQ(copied["STA01"], 6u);
  EXPECT_EQ(deleted["STA01"], 6u);
  EXPECT_EQ(copied["STA03"], 0u) << "a line for a bag that never finished";
  // The faulty recorder: what it still holds is what was not verified; every
  // recording that left it has its copy and a matching second read.
  const size_t faulty_left = Held(faulty, ".rec");
  EXPECT_GT(faulty_left, 0u);
  EXPECT_EQ(faulty_left + deleted["STA02"], 6u);
  EXPECT_EQ(bag_of["STA02"]["files"].size(), deleted["STA02"]);
  EXPECT_EQ(Held(faulty, ".copied"), 0u);
  EXPECT_EQ(Held(good, ".rec"), 0u);
  // Pulled halfway: nothing marked, nothing deleted.
  EXPECT_EQ(Held(pulled, ".rec"), 6u);
  EXPECT_EQ(Held(pulled, ".copied"), 0u);
}

}  // namespace
