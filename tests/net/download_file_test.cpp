// The download's resume against hosts that validate otherwise than by a strong entity
// tag: by Last-Modified alone, and with a weak entity tag beside the date.
#include "net/download_file.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/net_servers.hpp"
#include "support/windows_test_support.hpp"
#include "verify/sha256.hpp"

namespace korvex::net {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSize = 1500000;

// The If-Range lines that the fault server saw for `path`, one per request.
std::vector<std::string> if_ranges(std::string_view path) {
  const auto log = test::read_file(test::net_servers().dir + L"\\fault-headers.log").value_or("");
  std::vector<std::string> found;
  const std::string prefix = "/" + std::string(path) + "\t";
  std::size_t at = 0;
  while (at < log.size()) {
    const auto end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    if (line.starts_with(prefix)) {
      const std::string rest = line.substr(prefix.size());
      found.push_back(rest.substr(0, rest.find('\t')));
    }
    at = end + 1;
  }
  return found;
}

class DownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    name = test::test_file_name(".exe");
    exe = test::executable_bytes(kSize, 11);
    test::write_file(servers().www_file(name), exe);
  }

  static const test::NetServers& servers() { return test::net_servers(); }

  RefusalOr<void> download(const std::string& url) {
    NetworkSettings settings;
    settings.proxy.mode = ProxyMode::none;
    settings.timeouts.receive = 2000ms;
    KORVEX_TRY_ASSIGN(auto client, HttpClient::open(settings));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(exe.data()), exe.size());
    const DownloadTarget target{url, exe.size(), sha256_hex(sha256(bytes)), final_path()};
    return download_file(client, target, DownloadControl{});
  }

  [[nodiscard]] std::wstring final_path() const { return jobs / L"Korvex-2.0.0.exe"; }

  test::TempFolder jobs;
  std::string name;
  std::string exe;
};

TEST_F(DownloadFile, AHostWithOnlyLastModifiedResumesByItsDate) {
  const std::string path = "dated-cut/" + name;
  auto cut = download(servers().fault(path));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(test::file_exists(final_path() + L".partial.resume"));
  // The rest comes as a 206 that does not repeat the date.
  auto resumed = download(servers().fault(path));
  ASSERT_TRUE(resumed) << resumed.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  EXPECT_EQ(servers().fault_requests(path),
            "/" + path + " -\n/" + path + " bytes=" + std::to_string(kSize / 2) + "-\n");
  EXPECT_EQ(if_ranges(path),
            (std::vector<std::string>{"If-Range: -", "If-Range: Tue, 01 Dec 2026 10:00:00 GMT"}));
}

TEST_F(DownloadFile, AWeakEntityTagMeansNoDateInIfRangeAndAFreshStart) {
  const std::string path = "weak-cut/" + name;
  auto cut = download(servers().fault(path));
  ASSERT_FALSE(cut);
  auto again = download(servers().fault(path));
  ASSERT_TRUE(again) << again.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  EXPECT_EQ(servers().fault_requests(path), "/" + path + " -\n/" + path + " -\n");
  EXPECT_EQ(if_ranges(path), std::vector<std::string>(2, "If-Range: -"));
}

}  // namespace
}  // namespace korvex::net
