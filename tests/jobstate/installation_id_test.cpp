// The installation id: made once in the job folder from the system's random numbers, the
// same on every later call, one id when processes race to make it, and a file that holds
// something else replaced.
#include "jobstate/installation_id.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::TempFolder;
using test::utf8;

std::string id_of(const TempFolder& folder) {
  const auto id = app::installation_id(utf8(folder.path()));
  EXPECT_TRUE(id.has_value()) << id.error().line();
  return id.value_or("");
}

bool is_lower_hex_id(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(InstallationId, MadeOnceAndReadAfterwards) {
  TempFolder folder;
  const std::string id = id_of(folder);
  EXPECT_TRUE(is_lower_hex_id(id)) << id;
  EXPECT_EQ(test::read_file(folder / L"korvex-kit-installation-id"), id + "\n");
  EXPECT_EQ(id_of(folder), id);
  EXPECT_EQ(test::list_folder(folder.path()),
            std::vector<std::wstring>{L"korvex-kit-installation-id"});
}

TEST(InstallationId, EachInstallationDrawsItsOwn) {
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    TempFolder folder;
    ids.insert(id_of(folder));
  }
  EXPECT_EQ(ids.size(), 20u);
}

TEST(InstallationId, ThreadsRacingToMakeItGetOneId) {
  TempFolder folder;
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto id = app::installation_id(utf8(folder.path()));
      ids[i] = id ? *id : "refused: " + id.error().line();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& id : ids) EXPECT_EQ(id, ids.front());
  EXPECT_TRUE(is_lower_hex_id(ids.front())) << ids.front();
  EXPECT_EQ(test::read_file(folder / L"korvex-kit-installation-id"), ids.front() + "\n");
}

TEST(InstallationId, AFileThatHoldsNoIdIsReplaced) {
  const std::string kept = "0123456789abcdef0123456789abcdef";
  struct Row {
    const char* name;
    std::string content;
    bool kept;
  };
  const Row rows[] = {
      {"an id without a line feed", kept, true},
      {"an id with a line feed", kept + "\n", true},
      {"upper-case digits", "0123456789ABCDEF0123456789ABCDEF\n", false},
      {"too short", kept.substr(1) + "\n", false},
      {"empty", "", false},
      {"two line feeds", kept + "\n\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    test::write_file(folder / L"korvex-kit-installation-id", row.content);
    const std::string id = id_of(folder);
    EXPECT_TRUE(is_lower_hex_id(id)) << id;
    if (row.kept) {
      EXPECT_EQ(id, kept);
    } else {
      EXPECT_NE(id, kept);
      EXPECT_EQ(test::read_file(folder / L"korvex-kit-installation-id"), id + "\n");
    }
  }
}

TEST(InstallationId, ARelativeJobFolderIsRefused) {
  const auto id = app::installation_id("jobs");
  ASSERT_FALSE(id.has_value());
  EXPECT_FALSE(id.error().code.has_value());
  EXPECT_EQ(id.error().message, "The job folder must be an absolute path.");
}

}  // namespace
}  // namespace korvex
