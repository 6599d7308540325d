// Updates that end abruptly: the updater process terminated at many moments of a real
// update of a large test app, from before staging to after the rename, and the self-test
// ended from outside while the updater waits for it. Whatever the moment, Korvex.exe is a
// complete old or new version afterwards, and the next update run succeeds.
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "records/json_decoder.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::file_exists;
using test::file_sha256;
using test::Installation;
using test::list_folder;
using test::ScopedVariable;
using test::TempFolder;
using test::test_app;

// Large enough that copying and hashing take a while; of two sizes, so that the size alone
// tells which version a file is.
constexpr std::uint64_t kOldSize = std::uint64_t{24} << 20;
constexpr std::uint64_t kNewSize = std::uint64_t{32} << 20;

// Only keeps a broken updater from hanging the test.
constexpr std::chrono::milliseconds kLongest = 120s;

// The first file in `folder` whose name matches `pattern`, with its size.
struct FoundFile {
  std::wstring name;
  std::uint64_t size = 0;
};

std::optional<FoundFile> find_file(const std::wstring& folder, const std::wstring& pattern) {
  WIN32_FIND_DATAW data;
  const platform::unique_find find(FindFirstFileW((folder + L"\\" + pattern).c_str(), &data));
  if (!find) return std::nullopt;
  return FoundFile{data.cFileName, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

// When a process was created; 0 when it cannot be asked (it has gone).
std::uint64_t creation_time(HANDLE process) {
  return platform::process_creation_time(process).value_or(0);
}

std::uint64_t creation_time(DWORD id) {
  platform::unique_process process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  return process ? creation_time(process.get()) : 0;
}

// The processes that `root` started and those they started in turn, which may outlive
// it; only those of the program `name` and what they started, when a name is given.
// Process ids are reused at once, so a process counts as a child only when it was created
// after its parent: an older one whose parent id merely names a reused number (such as
// the services of the Wine session) is never taken for one. A process that cannot be
// asked when it was created is being created or ending, and is taken: a self-test left
// half created by its terminated updater is one, and so is its console host.
std::vector<DWORD> descendants_of(HANDLE root, const wchar_t* name = nullptr) {
  std::vector<PROCESSENTRY32W> processes;
  const platform::unique_snapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    ADD_FAILURE() << "CreateToolhelp32Snapshot: " << GetLastError();
    return {};
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    processes.push_back(entry);
  }
  const DWORD root_id = GetProcessId(root);
  std::vector<DWORD> found;
  std::vector<std::pair<DWORD, std::uint64_t>> parents = {{root_id, creation_time(root)}};
  while (!parents.empty()) {
    const auto [parent, parent_created] = parents.back();
    parents.pop_back();
    for (const PROCESSENTRY32W& process : processes) {
      if (process.th32ParentProcessID != parent || process.th32ProcessID == root_id ||
          std::find(found.begin(), found.end(), process.th32ProcessID) != found.end()) {
        continue;
      }
      if (parent == root_id && name != nullptr && _wcsicmp(process.szExeFile, name) != 0) continue;
      const std::uint64_t created = creation_time(process.th32ProcessID);
      if (created != 0 && created < parent_created) continue;
      found.push_back(process.th32ProcessID);
      parents.emplace_back(process.th32ProcessID, created != 0 ? created : parent_created);
    }
  }
  return found;
}

// Ends what `updater` left running, with `exit_code`: its self-test and, under Wine, the
// console hosts made for the processes. A self-test whose updater was terminated while it
// was being created can be left never started, holding Korvex.exe (Windows leaves such a
// process suspended); the next update would be refused until it is ended, as a user or a
// restart would end it.
void end_descendants_of(const ChildProcess& updater, UINT exit_code,
                        const wchar_t* name = nullptr) {
  for (const DWORD id : descendants_of(updater.handle(), name)) {
    platform::unique_process process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
    if (!process) continue;  // already gone
    TerminateProcess(process.get(), exit_code);
    EXPECT_EQ(WaitForSingleObject(process.get(), static_cast<DWORD>(kLongest.count())),
              WAIT_OBJECT_0)
        << "a process left by the updater does not end";
  }
}

// Polls `condition` until it holds or `updater` has ended; whether it held.
bool wait_for(const std::function<bool()>& condition, const ChildProcess& updater) {
  const auto start = platform::MonotonicClock::now();
  for (;;) {
    if (condition()) return true;
    if (!updater.running()) return condition();
    if (platform::MonotonicClock::now() - start >= kLongest) return false;
    platform::pause_for(1ms);
  }
}

// An installation with the large old version installed and the large new version
// downloaded and signed, and private folders for the health report.
class LargeRelease {
 public:
  LargeRelease() {
    test::write_padded_copy(test_app(1), installation.target, kOldSize);
    lay_out_download();
    old_digest = file_sha256(installation.target);
    new_digest = file_sha256(installation.staged);
    job = test::job_for(installation, test::sign_release(installation.staged));
  }

  // The download again, as the application would fetch it after a run that consumed it.
  void lay_out_download() const {
    test::write_padded_copy(test_app(2), installation.staged, kNewSize);
  }

  [[nodiscard]] bool staging_copy_of_at_least(std::uint64_t size) const {
    const auto found = find_file(installation.install_folder, L"Korvex.exe.new-*");
    return found && found->size >= size;
  }
  [[nodiscard]] bool rollback_exists() const {
    return file_exists(installation.install_folder + L"\\Korvex.exe.rollback");
  }
  [[nodiscard]] bool target_replaced() const {
    const auto found = platform::metadata(installation.target);
    return found && found->size == kNewSize;
  }
  [[nodiscard]] bool health_report_exists() const {
    return find_file(temporary.path(), L"korvex-update-health-*").has_value();
  }

  Installation installation;
  TempFolder temporary;
  std::string old_digest;
  std::string new_digest;
  test::JobText job;
};

enum class Trigger {
  started,
  staging_copy_appears,
  staging_copy_half_written,
  staging_copy_complete,
  rollback_appears,
  target_replaced,
  health_report_appears,
  result_written,
};

struct Moment {
  const char* name;
  Trigger trigger;
  std::chrono::milliseconds delay;  // after the trigger
  const wchar_t* self_test = L"pass";
};

bool holds(Trigger trigger, const LargeRelease& release) {
  switch (trigger) {
    case Trigger::started: return true;
    case Trigger::staging_copy_appears: return release.staging_copy_of_at_least(0);
    case Trigger::staging_copy_half_written: return release.staging_copy_of_at_least(kNewSize / 2);
    case Trigger::staging_copy_complete: return release.staging_copy_of_at_least(kNewSize);
    case Trigger::rollback_appears: return release.rollback_exists();
    case Trigger::target_replaced: return release.target_replaced();
    case Trigger::health_report_appears: return release.health_report_exists();
    case Trigger::result_written: return file_exists(release.installation.result_file);
  }
  return false;
}

// States that last once reached (the report does while its self-test hangs), so that a
// poll cannot miss them; and those that mean the new version has been renamed into place.
bool lasts(const Moment& moment) {
  switch (moment.trigger) {
    case Trigger::started:
    case Trigger::rollback_appears:
    case Trigger::target_replaced:
    case Trigger::result_written: return true;
    case Trigger::health_report_appears: return std::wstring_view(moment.self_test) == L"hang";
    default: return false;
  }
}

bool follows_the_rename(Trigger trigger) {
  return trigger == Trigger::target_replaced || trigger == Trigger::health_report_appears ||
         trigger == Trigger::result_written;
}

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class InterruptedUpdate : public testing::TestWithParam<Moment> {};

// A whole version stays installed, and the next run installs the release.
TEST_P(InterruptedUpdate, LeavesAWholeVersion) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const Moment& moment = GetParam();
  LargeRelease release;
  const Installation& installation = release.installation;
  ASSERT_NE(release.old_digest, release.new_digest);
  const test::ScopedTemporaryFolder uses_temporary(release.temporary.path());
  const ScopedVariable self_test(L"KORVEX_TEST_SELF_TEST", moment.self_test);
  installation.write_job(release.job);

  ChildProcess updater(installation.updater, {L"--job", installation.job_file});
  ASSERT_TRUE(updater.started());
  const bool reached = wait_for([&] { return holds(moment.trigger, release); }, updater);
  if (moment.delay.count() > 0) platform::pause_for(moment.delay);
  const bool interrupted = updater.running();
  updater.terminate();
  end_descendants_of(updater, 99);
  RecordProperty("reached", reached ? "yes" : "no");
  RecordProperty("interrupted", interrupted ? "yes" : "no");
  if (lasts(moment)) {
    EXPECT_TRUE(reached) << "the updater ended before the moment to interrupt it";
  }

  // Korvex.exe is one of the two versions, whole; once it is the new one, the previous
  // version is kept whole beside it.
  const std::string installed = file_sha256(installation.target);
  RecordProperty("installed", installed == release.new_digest ? "new" : "old");
  EXPECT_TRUE(installed == release.old_digest || installed == release.new_digest)
      << "Korvex.exe is neither version: " << installed;
  if (reached && follows_the_rename(moment.trigger)) {
    EXPECT_EQ(installed, release.new_digest);
  }
  if (installed == release.new_digest) {
    ASSERT_TRUE(release.rollback_exists());
    EXPECT_EQ(file_sha256(installation.install_folder + L"\\Korvex.exe.rollback"),
              release.old_digest);
  }
  if (file_exists(installation.staged)) {
    EXPECT_EQ(file_sha256(installation.staged), release.new_digest) << "the download changed";
  } else {
    EXPECT_EQ(installed, release.new_digest) << "the download went before the update was in";
  }

  // The next run, as the application would start it after downloading again.
  if (!file_exists(installation.staged)) release.lay_out_download();
  test::ProcessOptions options;
  options.environment[L"KORVEX_TEST_SELF_TEST"] = L"pass";
  const auto next = installation.run_job(release.job, options);
  EXPECT_EQ(next.standard_error, "");
  EXPECT_EQ(next.exit_code, 0u);
  EXPECT_EQ(installation.result(), test::success_result("2.0.0"));
  EXPECT_EQ(file_sha256(installation.target), release.new_digest);
  const std::string kept = file_sha256(installation.install_folder + L"\\Korvex.exe.rollback");
  EXPECT_TRUE(kept == installed) << "the rollback copy is not the version the next run replaced";
  // Only the interrupted run can have left a staging copy; staging copies are not tidied.
  const std::wstring interrupted_staging =
      L"Korvex.exe.new-" + std::to_wstring(updater.id()) + L"-";
  for (const std::wstring& name : test::staging_copies(installation.install_folder)) {
    EXPECT_TRUE(name.starts_with(interrupted_staging)) << test::utf8(name);
  }
}

// Time alone first, since the run's speed decides where these fall, then the moments at
// which each step of the installation is seen to begin or to end.
const Moment kMoments[] = {
    {"at_once", Trigger::started, 0ms},
    {"after_10_ms", Trigger::started, 10ms},
    {"after_25_ms", Trigger::started, 25ms},
    {"after_50_ms", Trigger::started, 50ms},
    {"after_75_ms", Trigger::started, 75ms},
    {"after_100_ms", Trigger::started, 100ms},
    {"after_125_ms", Trigger::started, 125ms},
    {"after_150_ms", Trigger::started, 150ms},
    {"after_175_ms", Trigger::started, 175ms},
    {"after_200_ms", Trigger::started, 200ms},
    {"after_225_ms", Trigger::started, 225ms},
    {"after_250_ms", Trigger::started, 250ms},
    {"after_275_ms", Trigger::started, 275ms},
    {"after_300_ms", Trigger::started, 300ms},
    {"after_325_ms", Trigger::started, 325ms},
    {"after_350_ms", Trigger::started, 350ms},
    {"after_400_ms", Trigger::started, 400ms},
    {"after_450_ms", Trigger::started, 450ms},
    {"after_500_ms", Trigger::started, 500ms},
    {"after_600_ms", Trigger::started, 600ms},
    {"after_800_ms", Trigger::started, 800ms},
    {"after_1000_ms", Trigger::started, 1000ms},
    {"after_1500_ms", Trigger::started, 1500ms},
    {"after_2000_ms", Trigger::started, 2000ms},
    {"when_the_staging_copy_appears", Trigger::staging_copy_appears, 0ms},
    {"while_the_staging_copy_is_written", Trigger::staging_copy_half_written, 0ms},
    {"when_the_staging_copy_is_whole", Trigger::staging_copy_complete, 0ms},
    {"while_the_staging_copy_is_checked", Trigger::staging_copy_complete, 20ms},
    {"when_the_rollback_copy_appears", Trigger::rollback_appears, 0ms},
    {"just_after_the_rollback_copy", Trigger::rollback_appears, 2ms},
    {"when_the_target_is_replaced", Trigger::target_replaced, 0ms},
    {"while_the_self_test_starts", Trigger::target_replaced, 20ms},
    {"while_the_installed_file_is_checked", Trigger::health_report_appears, 0ms},
    {"while_the_self_test_hangs", Trigger::health_report_appears, 0ms, L"hang"},
    {"when_the_result_is_written", Trigger::result_written, 0ms},
};

INSTANTIATE_TEST_SUITE_P(Moments, InterruptedUpdate, testing::ValuesIn(kMoments),
                         [](const testing::TestParamInfo<Moment>& info) {
                           return std::string(info.param.name);
                         });

// The self-test ended from outside while the updater waits for it. The updater judges what
// it finds: the exit code and the report, and restores the previous version unless both
// say the self-test passed.
TEST(InterruptedSelfTest, IsJudgedByItsExitCodeAndReport) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const std::string restored =
      "The new version failed its health check; the previous version was restored: ";
  struct Case {
    const char* name;
    bool after_the_report;  // else as soon as it has started
    UINT exit_code;
    std::set<std::string> outcomes;  // "{code}: {message}" lines, any of them
  };
  const Case cases[] = {
      {"ended_with_a_failing_code_after_its_report",
       true,
       99,
       {"health_failed_rolled_back: " + restored +
        "The new executable did not pass its offline release health check."}},
      {"ended_with_code_0_after_its_report", true, 0, {""}},
      // Whether the report was written, begun or not yet created depends on where the
      // self-test was; each gives its own reason, and all of them restore.
      {"ended_as_it_starts",
       false,
       99,
       {"health_failed_rolled_back: " + restored +
            "The new executable did not pass its offline release health check.",
        "health_failed_rolled_back: " + restored + "Release health report is missing: " +
            platform::system_error_text(ERROR_FILE_NOT_FOUND),
        "health_failed_rolled_back: " + restored + decode_json_value("").error().text()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder temporary;
    TempFolder records;
    const test::ScopedTemporaryFolder uses_temporary(temporary.path());
    const ScopedVariable self_test(L"KORVEX_TEST_SELF_TEST", L"hang");
    const ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", records / L"self-test.json");
    const auto job = installation.lay_out_release(1, 2);
    installation.write_job(job);

    ChildProcess updater(installation.updater, {L"--job", installation.job_file});
    ASSERT_TRUE(updater.started());
    const auto started = [&] {
      return c.after_the_report ? find_file(temporary.path(), L"korvex-update-health-*").has_value()
                                : file_exists(records / L"self-test.json");
    };
    ASSERT_TRUE(wait_for(started, updater)) << "the self-test did not start";
    // The updater runs on; only its self-test ends.
    end_descendants_of(updater, c.exit_code, L"Korvex.exe");
    ASSERT_EQ(WaitForSingleObject(updater.handle(), static_cast<DWORD>(kLongest.count())),
              WAIT_OBJECT_0);

    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(updater.handle(), &exit_code));
    const JsonValue result = test::read_json_file(installation.result_file);
    const std::string code = test::string_member(result, "code");
    const std::string line =
        code == "installed" ? std::string() : code + ": " + test::string_member(result, "message");
    EXPECT_TRUE(c.outcomes.contains(line)) << line;
    EXPECT_EQ(exit_code, line.empty() ? 0u : 1u);
    EXPECT_EQ(file_sha256(installation.target), file_sha256(test_app(line.empty() ? 2 : 1)));
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "health report left";
    EXPECT_TRUE(test::staging_copies(installation.install_folder).empty());
  }
}

}  // namespace
}  // namespace korvex
