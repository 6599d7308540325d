// The in-progress marker: rendered as the application writes it, decoded back to the
// updater it names, none for what is not the kit's marker, and deleted by the updater.
#include "contract/in_progress_marker.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::TempFolder;

TEST(InProgressMarker, RendersTheUpdaterAndDecodesItBack) {
  const UpdaterProcess updater{4242, 133793184000000000};
  const std::string marker = render_in_progress_marker(updater);
  EXPECT_EQ(marker,
            "{\n  \"updater_process_id\": 4242,\n  \"updater_created\": 133793184000000000\n}\n");
  const auto decoded = decode_in_progress_marker(marker);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->process, updater);
  EXPECT_FALSE(decoded->handing_over);

  TempFolder jobs;
  const JobFolder folder(jobs.path());
  ASSERT_NO_FATAL_FAILURE(test::write_file(jobs / L"update-in-progress", marker));
  clear_in_progress_marker(folder);
  EXPECT_FALSE(test::file_exists(jobs / L"update-in-progress"));
  clear_in_progress_marker(folder);  // already gone: nothing to report
}

// The hand-over claims the folder with a marker naming itself before the updater exists:
// decoded as a hand-over, which names no updater.
TEST(InProgressMarker, TheClaimOfAHandOverNamesTheProcessThatHandsOver) {
  const UpdaterProcess claimant{4242, 133793184000000000};
  const std::string claim = render_in_progress_marker(claimant, true);
  EXPECT_EQ(claim,
            "{\n  \"handing_over_process_id\": 4242,\n  \"handing_over_created\": "
            "133793184000000000\n}\n");
  const auto decoded = decode_in_progress_marker(claim);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->process, claimant);
  EXPECT_TRUE(decoded->handing_over);
  const auto updater = decode_in_progress_marker(render_in_progress_marker(claimant));
  ASSERT_TRUE(updater.has_value());
  EXPECT_EQ(updater->process, claimant);
  EXPECT_FALSE(updater->handing_over);
}

TEST(InProgressMarker, WhatIsNotTheKitsMarkerNamesNoUpdater) {
  struct Case {
    const char* name;
    std::string marker;
    std::optional<UpdaterProcess> updater;
  };
  const Case cases[] = {
      {"members_on_one_line", "{\"updater_process_id\": 12, \"updater_created\": 34}",
       UpdaterProcess{12, 34}},
      {"largest_process_id", "{\"updater_process_id\": 4294967295, \"updater_created\": 1}",
       UpdaterProcess{4294967295u, 1}},
      {"process_id_past_32_bits", "{\"updater_process_id\": 4294967296, \"updater_created\": 1}",
       std::nullopt},
      {"empty_marker_of_another_tool", "", std::nullopt},
      {"marker_cut_short", "{\n  \"updater_process_id\": 12", std::nullopt},
      {"process_id_as_text", "{\"updater_process_id\": \"12\", \"updater_created\": 34}",
       std::nullopt},
      {"no_creation_time", "{\"updater_process_id\": 12}", std::nullopt},
      {"an_array", "[12, 34]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_in_progress_marker(c.marker);
    ASSERT_EQ(decoded.has_value(), c.updater.has_value());
    if (!decoded) continue;
    EXPECT_EQ(decoded->process, *c.updater);
    EXPECT_FALSE(decoded->handing_over);
  }
}

}  // namespace
}  // namespace korvex
