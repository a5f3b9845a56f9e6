// The files the bridge keeps its state in (the line mapping, the origins the
// operator allowed) are replaced whole: written under another name, synced,
// renamed over the old file, the folder synced. A power cut leaves the old
// file or the new one; a disk that fails leaves the old one. Seen from outside
// the real bridge, through a preloaded witness of its file calls.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/bus/origin_policy.hpp"
#include "core/state/mapping_store.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SavedState : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(state_); }

  test::BridgeOptions traced(const std::string& fail = "") const {
    return {.args = {"--state-dir", state_},
            .env = {{"LD_PRELOAD", PARVOLO_FS_TRACE},
                    {"PARVOLO_FS_TRACE_DIR", state_},
                    {"PARVOLO_FS_TRACE_LOG", log_},
                    {"PARVOLO_FS_FAIL", fail}}};
  }

  // The calls noted since the last look, repeats of one call folded into one;
  // any name but the two state files' is the temporary file's.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(log_));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string call, name, line_out;
      words >> call;
      line_out = call;
      while (words >> name) {
        const bool known = name == "." || name == mapping_file_name || name == allowed_origins_file_name;
        line_out += " " + (known ? name : std::string("temp"));
      }
      if (out.empty() || out.back() != line_out) out.push_back(line_out);
    }
    std::ofstream(log_, std::ios::trunc);
    return out;
  }

  std::vector<std::string> files_in_state() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(state_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  std::string state_ = (dir_.path() / "state").string();
  std::string log_ = (dir_.path() / "calls.log").string();
};

std::vector<std::string> replaced_whole(const std::string& file) {
  return {"open temp", "write temp", "fsync temp", "close temp", "rename temp " + file, "open .", "fsync .", "close ."};
}

TEST_F(SavedState, EachSaveWritesAnotherNameSyncsItRenamesItAndSyncsTheFolder) {
  test::BridgeProcess bridge(traced());
  ASSERT_TRUE(bridge.running());
  calls();

  ASSERT_EQ(bridge.invoke("set_mapping", {{"entries", {{{"source", "1"}, {"mapped", "A"}}}}}), "ok:null");
  EXPECT_EQ(calls(), replaced_whole(mapping_file_name));
  ASSERT_EQ(bridge.invoke("bus_allow_origin", {{"origin", "https://scores.example"}}), "ok:null");
  EXPECT_EQ(calls(), replaced_whole(allowed_origins_file_name));
  // A second save replaces the first the same way.
  ASSERT_EQ(bridge.invoke("set_mapping", {{"entries", {{{"source", "2"}, {"mapped", "B"}}}}}), "ok:null");
  EXPECT_EQ(calls(), replaced_whole(mapping_file_name));

  const auto mapping = load_mapping(fs::path(state_) / mapping_file_name);
  ASSERT_TRUE(mapping) << mapping.error();
  ASSERT_EQ(mapping->size(), 1u);
  EXPECT_EQ((*mapping)[0].mapped, "B");
  EXPECT_NE(read_file(fs::path(state_) / allowed_origins_file_name).find("https://scores.example"), std::string::npos);
  EXPECT_EQ(files_in_state(), (std::vector<std::string>{allowed_origins_file_name, mapping_file_name}));
}

TEST_F(SavedState, AFailedWriteOrSyncLeavesTheOldFileAndNoTemporaryOne) {
  const std::string old_mapping = "[{\"source\":\"1\",\"mapped\":\"OLD\"}]\n";
  const std::string old_origins = "[\"https://old.example\"]\n";
  for (const char* failing : {"write", "fsync"}) {
    SCOPED_TRACE(failing);
    std::ofstream(fs::path(state_) / mapping_file_name, std::ios::binary | std::ios::trunc) << old_mapping;
    std::ofstream(fs::path(state_) / allowed_origins_file_name, std::ios::binary | std::ios::trunc) << old_origins;
    test::BridgeProcess bridge(traced(failing));
    ASSERT_TRUE(bridge.running());
    calls();

    // The mapping applies all the same; only its copy on disk is missing.
    EXPECT_EQ(bridge.invoke("set_mapping", {{"entries", {{{"source", "2"}, {"mapped", "NEW"}}}}}), "ok:null");
    const auto allowed = bridge.invoke("bus_allow_origin", {{"origin", "https://new.example"}});
    EXPECT_TRUE(allowed.starts_with("error:")) << allowed;

    const auto seen = calls();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](const auto& c) { return c.starts_with(failing); }), 2)
        << "both saves tried";
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& c) { return c.starts_with("rename"); }), 0);
    EXPECT_EQ(read_file(fs::path(state_) / mapping_file_name), old_mapping);
    EXPECT_EQ(read_file(fs::path(state_) / allowed_origins_file_name), old_origins);
    EXPECT_EQ(files_in_state(), (std::vector<std::string>{allowed_origins_file_name, mapping_file_name}));
  }
}

}  // namespace
}  // namespace parvolo
