// The bytes of a state's text, in both layouts, against fixtures the earlier writer produced
// for the same sample state (every protocol, transport block, optional block and escape).
#include <gtest/gtest.h>

#include "model/json_forms.hpp"
#include "model/state_file.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

using vorna::testing::read_bytes;

std::string fixture(const char* name) { return read_bytes(std::filesystem::path(VORNA_FIXTURES_DIR) / "model" / name); }

TEST(StateTextGolden, SampleStateInBothLayouts) {
  const AppState state = testing::sample_state(36);
  EXPECT_EQ(state_text(state), fixture("sample_state_36_pretty.json"));
  EXPECT_EQ(to_compact_json(state), fixture("sample_state_36_compact.json"));
}

TEST(StateTextGolden, TheSavedFileHoldsTheSameBytes) {
  vorna::testing::TempFolder temp;
  StateFile file(temp / "state.json");
  (void)file.load_state();
  file.save_state(testing::sample_state(36));
  EXPECT_EQ(read_bytes(temp / "state.json"), fixture("sample_state_36_pretty.json"));
}

}  // namespace
}  // namespace vorna::model
