// The in-progress marker: written as the application writes it, read back to the updater
// it names, none for what is not the kit's marker, and deleted by the updater.
#include "contract/in_progress_marker.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::TempFolder;

TEST(InProgressMarker, WritesTheUpdaterAndReadsItBack) {
  TempFolder jobs;
  const JobFolder folder(jobs.path());
  const UpdaterProcess updater{4242, 133793184000000000};
  ASSERT_TRUE(write_in_progress_marker(folder, updater).has_value());
  EXPECT_EQ(test::read_file(jobs / L"update-in-progress"),
            "{\n  \"updater_process_id\": 4242,\n  \"updater_created\": 133793184000000000\n}\n");
  const auto read = read_in_progress_marker(folder);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, std::optional<UpdaterProcess>(updater));

  // A second hand-over's marker replaces the first.
  const UpdaterProcess next{7, 1};
  ASSERT_TRUE(write_in_progress_marker(folder, next).has_value());
  EXPECT_EQ(read_in_progress_marker(folder).value_or(std::nullopt),
            std::optional<UpdaterProcess>(next));

  clear_in_progress_marker(folder);
  EXPECT_FALSE(test::file_exists(jobs / L"update-in-progress"));
  clear_in_progress_marker(folder);  // already gone: nothing to report
}

// The hand-over claims the folder with a marker naming itself before the updater exists:
// decoded as a hand-over, and no updater for the updater's reading.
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

  TempFolder jobs;
  test::write_file(jobs / L"update-in-progress", claim);
  const auto read = read_in_progress_marker(JobFolder(jobs.path()));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_FALSE(read->has_value()) << "a hand-over's claim names no updater";
}

TEST(InProgressMarker, WhatIsNotTheKitsMarkerNamesNoUpdater) {
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    std::optional<UpdaterProcess> updater;
  };
  const Case cases[] = {
      {"no_marker", std::nullopt, std::nullopt},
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
    TempFolder jobs;
    if (c.marker) test::write_file(jobs / L"update-in-progress", *c.marker);
    const auto read = read_in_progress_marker(JobFolder(jobs.path()));
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, c.updater);
  }
}

}  // namespace
}  // namespace korvex
