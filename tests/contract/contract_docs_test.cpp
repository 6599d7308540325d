// The examples of docs/contract.md, for applications that write the job themselves: the
// complete job is one that the updater decodes, whose envelope verifies with the development
// key and describes the release the text names, and the result is one it writes.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "records/json_decoder.hpp"
#include "support/windows_test_support.hpp"
#include "verify/open_release.hpp"

namespace korvex {
namespace {

std::string source_file(const char* path) {
  const auto text = test::read_file(test::host_path(std::string(KORVEX_SOURCE_DIR) + path));
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

// The blocks of a guide fenced as ```json, in their order.
std::vector<std::string> json_blocks(const std::string& guide) {
  std::vector<std::string> blocks;
  const std::string open = "```json\n";
  for (std::size_t at = guide.find(open); at != std::string::npos; at = guide.find(open, at + 1)) {
    const std::size_t begin = at + open.size();
    const std::size_t end = guide.find("```\n", begin);
    if (end == std::string::npos) break;
    blocks.push_back(guide.substr(begin, end - begin));
  }
  return blocks;
}

TEST(ContractDocs, TheJobAndTheResultAreWhatTheUpdaterReadsAndWrites) {
  const std::vector<std::string> blocks = json_blocks(source_file("/docs/contract.md"));
  ASSERT_EQ(blocks.size(), 2u) << "the guide gives a job and a result";

  const auto job = decode_record<Job>(blocks[0]);
  ASSERT_TRUE(job.has_value()) << job.error().text();
  EXPECT_EQ(job->schema, 1u);
  EXPECT_EQ(job->parent_pid, 4242u);
  EXPECT_TRUE(job->relaunch);
  const auto release = open_release_with_key(job->envelope, job->channel,
                                             source_file("/keys/development-publisher.jwk"));
  ASSERT_TRUE(release.has_value()) << release.error().message;
  EXPECT_EQ(release->version, "2.4.0");
  EXPECT_EQ(release->size, 1333028u);

  const auto result = decode_record<UpdateResult>(blocks[1]);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, (UpdateResult{true, "installed", "Update installed and verified.", "2.4.0"}));
}

}  // namespace
}  // namespace korvex
