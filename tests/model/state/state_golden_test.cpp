// The state file through the real folder: what the first start writes, and a noisy state
// file that loads and is saved back as the golden text.
#include <gtest/gtest.h>

#include "model/export_import.hpp"
#include "model/state_file.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

using vorna::testing::read_bytes;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

std::string fixture(const char* name) { return read_bytes(std::filesystem::path(VORNA_FIXTURES_DIR) / "model" / name); }

TEST(StateFileGolden, FirstStartWritesTheFreshState) {
  TempFolder temp;
  StateFile file(state_file_path(temp / "vorna"));
  file.save_state(file.load_state());
  EXPECT_EQ(read_bytes(temp / "vorna" / "state.json"),
            "{\n"
            "  \"servers\": [],\n"
            "  \"subscriptions\": [],\n"
            "  \"active_server_id\": null,\n"
            "  \"selected_core\": \"singbox\",\n"
            "  \"settings\": {\n"
            "    \"theme\": \"dark\",\n"
            "    \"style\": \"default\",\n"
            "    \"socks_port\": 10808,\n"
            "    \"http_port\": 10809,\n"
            "    \"auto_connect\": false,\n"
            "    \"language\": \"en\",\n"
            "    \"vpn_mode\": \"proxy\",\n"
            "    \"auto_reconnect\": false,\n"
            "    \"hwid_enabled\": true,\n"
            "    \"animation\": \"smooth\"\n"
            "  },\n"
            "  \"sessions\": [],\n"
            "  \"routing_rules\": [],\n"
            "  \"default_route\": \"\",\n"
            "  \"onboarding_completed\": false\n"
            "}");
}

TEST(StateFileGolden, NoisyFileIsSavedBackAsTheGoldenText) {
  const std::string golden = fixture("state_golden.json");
  TempFolder temp;
  write_bytes(temp / "state.json", fixture("state_input.json"));
  StateFile file(temp / "state.json");
  AppState state = file.load_state();
  ASSERT_EQ(file.last_load(), LoadOutcome::loaded);
  EXPECT_EQ(export_config_text(state), golden);

  file.save_state(state);
  EXPECT_EQ(read_bytes(temp / "state.json"), golden);

  StateFile again(temp / "state.json");
  EXPECT_EQ(again.load_state(), state);
  again.save_state(state);
  EXPECT_EQ(read_bytes(temp / "state.json"), golden);
}

}  // namespace
}  // namespace vorna::model
