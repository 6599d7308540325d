// Handing over to the updater from a real installation: the refusals of the updater's job
// checks, the job and the updater's start as they are seen from the outside, and an
// updater that cannot be started.
#include "handover/hand_over.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <regex>

#include "handover/internal/hand_over_installation.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "support/downloaded_release.hpp"
#include "support/kit_installation.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::KitInstallation;
using test::utf8;

struct RefusalCase {
  const char* name;
  // Changes the installation and the request; may name another executable to hand over from.
  std::function<void(KitInstallation&, app::HandOverRequest&, std::optional<std::wstring>&)> change;
  std::function<std::string(const KitInstallation&)> line;
};

std::function<std::string(const KitInstallation&)> line(std::string text) {
  return [text](const KitInstallation&) { return text; };
}

TEST(HandOver, RefusesWhatTheUpdaterWouldRefuseAndWritesNothing) {
  const std::string not_found = platform::system_error_text(ERROR_FILE_NOT_FOUND);
  const RefusalCase cases[] = {
      {"relative_job_folder",
       [](KitInstallation&, app::HandOverRequest& r, auto&) { r.job_folder = "jobs"; },
       line("invalid_job: Update paths must be absolute.")},
      {"drive_relative_job_folder",
       [](KitInstallation&, app::HandOverRequest& r, auto&) { r.job_folder = "C:jobs"; },
       line("invalid_job: Update paths must be absolute.")},
      {"missing_job_folder",
       [](KitInstallation& i, app::HandOverRequest& r, auto&) {
         r.job_folder = utf8(i.root.path()) + "\\missing";
       },
       line("invalid_job: " + not_found)},
      {"job_folder_is_the_installation_folder",
       [](KitInstallation& i, app::HandOverRequest& r, auto&) {
         test::copy_file(i.staged, i.install_folder + L"\\Korvex-download.exe");
         r.job_folder = utf8(i.install_folder);
         r.downloaded_exe = utf8(i.install_folder) + "\\Korvex-download.exe";
       },
       line("invalid_job: Update job and result must be outside the installed executable "
            "folder.")},
      {"job_folder_is_the_installation_folder_spelled_otherwise",
       [](KitInstallation& i, app::HandOverRequest& r, auto&) {
         test::copy_file(i.staged, i.install_folder + L"\\Korvex-download.exe");
         r.job_folder = utf8(i.job_folder) + "\\..\\install\\.";
         r.downloaded_exe = utf8(i.install_folder) + "\\Korvex-download.exe";
       },
       line("invalid_job: Update job and result must be outside the installed executable "
            "folder.")},
      {"download_in_a_subfolder",
       [](KitInstallation& i, app::HandOverRequest& r, auto&) {
         test::make_folder(i.job_folder + L"\\sub");
         test::copy_file(i.staged, i.job_folder + L"\\sub\\Korvex-download.exe");
         r.downloaded_exe = utf8(i.job_folder) + "\\sub\\Korvex-download.exe";
       },
       line("invalid_job: Staged executable must be beside the update job.")},
      {"download_in_the_parent_folder",
       [](KitInstallation& i, app::HandOverRequest& r, auto&) {
         test::copy_file(i.staged, i.root / L"Korvex-download.exe");
         r.downloaded_exe = utf8(i.root / L"Korvex-download.exe");
       },
       line("invalid_job: Staged executable must be beside the update job.")},
      {"download_is_a_folder",
       [](KitInstallation& i, app::HandOverRequest& r, auto&) {
         test::make_folder(i.job_folder + L"\\folder.exe");
         r.downloaded_exe = utf8(i.job_folder) + "\\folder.exe";
       },
       line("invalid_job: Staged executable is not a regular file.")},
      {"no_updater_beside_the_application",
       [](KitInstallation& i, app::HandOverRequest&, auto&) { DeleteFileW(i.updater.c_str()); },
       [not_found](const KitInstallation& i) {
         return "Korvex-Updater.exe is missing beside the application in " +
                utf8(i.install_folder) + ": " + not_found;
       }},
      {"updater_is_a_folder",
       [](KitInstallation& i, app::HandOverRequest&, auto&) {
         DeleteFileW(i.updater.c_str());
         test::make_folder(i.updater);
       },
       [](const KitInstallation& i) {
         return "Korvex-Updater.exe beside the application in " + utf8(i.install_folder) +
                " is not a regular file.";
       }},
      {"application_not_named_korvex_exe",
       [](KitInstallation& i, app::HandOverRequest&, std::optional<std::wstring>& application) {
         application = i.install_folder + L"\\Korvex-2.exe";
         test::copy_file(i.target, *application);
       },
       line("invalid_job: Target must be the installed Korvex.exe.")},
      {"job_folder_not_utf8",
       [](KitInstallation& i, app::HandOverRequest& r, auto&) {
         r.job_folder = utf8(i.job_folder) + "\xC3";
       },
       line("The job folder is not valid UTF-8.")},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    KitInstallation installation;
    app::HandOverRequest request = installation.request();
    std::optional<std::wstring> application;
    c.change(installation, request, application);
    const auto before = installation.contents();
    const auto handed = installation.hand_over(request, application);
    ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
    EXPECT_EQ(handed.error().line(), c.line(installation));
    EXPECT_EQ(installation.contents(), before) << "the refused hand-over changed a folder";
  }
}

// An installation and a job folder under names that need care: the fake updater, the
// test app, records how it was started.
struct NamedLayout {
  test::TempFolder root;
  test::TempFolder records;  // outside both folders
  std::wstring install_folder;
  std::wstring job_folder;
  std::wstring application;
  std::wstring download;

  NamedLayout(const std::wstring& install_name, const std::wstring& job_name)
      : install_folder(root / install_name),
        job_folder(root / job_name),
        application(install_folder + L"\\Korvex.exe"),
        download(job_folder + L"\\Korvex " + job_name + L".exe") {
    test::make_folder(install_folder);
    test::make_folder(job_folder);
    test::copy_file(test::test_app(1), application);
    test::copy_file(test::test_app(1), install_folder + L"\\Korvex-Updater.exe");
    test::copy_file(test::test_app(2), download);
    test::write_file(job_folder + L"\\update-result.json", test::kEarlierResult);
  }
};

TEST(HandOver, WritesTheJobThatTheUpdaterDecodesToTheInputsAndStartsItWithTwoArguments) {
  struct Case {
    const char* name;
    std::wstring install_name;
    std::wstring job_name;
    const char* channel;
    bool relaunch;
  };
  const Case cases[] = {
      {"spaces", L"Korvex Program Files", L"update jobs", "stable", true},
      {"non_ascii", L"K\u00f8rvex Pr\u00f6gram \u6f22\u5b57", L"\u66f4\u65b0 jobs \u00e9", "beta",
       false},
      {"long_names", std::wstring(100, L'i'), std::wstring(90, L'j'), "stable", true},
  };
  // The probe: a handle that every child inheriting all inheritable handles would hold.
  test::TempFolder probe_folder;
  const std::wstring probe_file = probe_folder / L"probe.txt";
  const platform::unique_file probe = test::open_inheritable_probe(probe_file);
  ASSERT_TRUE(probe);
  const test::ScopedVariable probe_handle(
      L"KORVEX_TEST_PROBE_HANDLE", std::to_wstring(reinterpret_cast<std::uintptr_t>(probe.get())));
  const std::regex job_name(R"(update-job-[0-9]+\.[0-9]+\.json)");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamedLayout layout(c.install_name, c.job_name);
    const std::wstring record = layout.records / L"updater-start.json";
    const test::ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
    const std::string envelope = test::signed_envelope_for(layout.download, "2.0.0");
    const auto installation = app::installation_of(layout.application);
    ASSERT_TRUE(installation.has_value()) << installation.error().line();
    const auto handed =
        app::hand_over_installation(*installation, {.job_folder = utf8(layout.job_folder),
                                                    .downloaded_exe = utf8(layout.download),
                                                    .envelope_text = "\r\n\t" + envelope + " ",
                                                    .channel = c.channel,
                                                    .relaunch = c.relaunch,
                                                    .application_version = "1.0.0"});
    ASSERT_TRUE(handed.has_value()) << handed.error().line();
    EXPECT_EQ(handed->release.version, "2.0.0");

    // The updater was started with exactly --job and the job's path, nothing inherited but
    // the null device, in the installation folder.
    ASSERT_TRUE(test::wait_for_file(record));
    const JsonValue started = test::read_json_file(record);
    EXPECT_EQ(test::strings_member(started, "arguments"),
              (std::vector<std::string>{"--job", handed->job_file}));
    EXPECT_EQ(std::get<std::uint64_t>(test::member(started, "process_id").value),
              handed->updater_process_id);
    EXPECT_EQ(test::member(started, "probe_handle"), JsonValue{nullptr});
    // Standard error goes to the kit's file in the job folder.
    EXPECT_EQ(test::strings_member(started, "standard_handles"),
              (std::vector<std::string>{"char", "char", "disk"}));
    EXPECT_EQ(test::string_member(started, "working_folder"), utf8(layout.install_folder));

    // The job: named to be consumed, UTF-8 without byte-order mark, decoding to the inputs.
    const std::wstring job_file = platform::widen(handed->job_file);
    EXPECT_EQ(platform::parent_folder(job_file), layout.job_folder);
    EXPECT_TRUE(std::regex_match(utf8(platform::file_name(job_file).value_or(L"")), job_name))
        << handed->job_file;
    const auto text = test::read_file(job_file);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->front(), '{');
    const auto job = decode_record<Job>(*text);
    ASSERT_TRUE(job.has_value()) << job.error().text();
    const auto expected_envelope = decode_record<Envelope>(envelope);
    ASSERT_TRUE(expected_envelope.has_value());
    EXPECT_EQ(*job, (Job{.schema = 1,
                         .channel = c.channel,
                         .parent_pid = GetCurrentProcessId(),
                         .target_exe = utf8(layout.application),
                         .staged_exe = utf8(layout.download),
                         .envelope = *expected_envelope,
                         .result_path = utf8(layout.job_folder) + "\\update-result.json",
                         .relaunch = c.relaunch}));
    // The envelope member holds the text as it was received, without the white space
    // around it.
    EXPECT_TRUE(
        text->ends_with("\n  \"envelope\": " + envelope.substr(0, envelope.size() - 1) + "\n}\n"))
        << *text;

    // The earlier result is gone and no temporary file is left; beside the job are the
    // marker naming the updater, the record of the release handed over and the file of the
    // updater's standard error.
    auto contents = test::folder_contents(layout.job_folder);
    const auto marker = decode_json_value(contents[L"update-in-progress"].value_or(""));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(test::member(*marker, "updater_process_id"),
              JsonValue{std::uint64_t{handed->updater_process_id}});
    const auto releases = decode_json_value(contents[L"korvex-kit-releases.json"].value_or(""));
    ASSERT_TRUE(releases.has_value());
    EXPECT_EQ(test::string_member(test::member(*releases, "handed_over"), "version"), "2.0.0");
    EXPECT_EQ(contents[L"korvex-kit-updater-output.txt"], "");
    contents.erase(L"update-in-progress");
    contents.erase(L"korvex-kit-releases.json");
    contents.erase(L"korvex-kit-updater-output.txt");
    EXPECT_EQ(contents,
              (test::FolderContents{{platform::file_name(layout.download).value_or(L""),
                                     test::read_file(layout.download)},
                                    {platform::file_name(job_file).value_or(L""), text}}));
  }
}

// A windowed application must not flash a console window for the updater.
TEST(HandOver, StartsTheUpdaterWithoutAConsoleWindow) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine gives no console a window: GetConsoleWindow is null whatever the "
                    "creation flags";
  }
  test::KitInstallation installation;
  test::copy_file(test::test_app(1), installation.updater);
  test::TempFolder records;
  const test::ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", records / L"start.json");
  const auto handed = installation.hand_over(installation.request());
  ASSERT_TRUE(handed.has_value()) << handed.error().line();
  ASSERT_TRUE(test::wait_for_file(records / L"start.json"));
  EXPECT_EQ(test::member(test::read_json_file(records / L"start.json"), "console_window"),
            JsonValue{false});
}

// Windows refuses CREATE_ALWAYS over a hidden or system file, and Wine as Windows a write
// to a read-only one: the leftover of an earlier hand-over is made a plain file first.
TEST(HandOver, ReplacesALeftoverUpdaterOutputThatIsHiddenSystemOrReadOnly) {
  const DWORD cases[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY};
  for (const DWORD attributes : cases) {
    SCOPED_TRACE(attributes);
    test::KitInstallation installation;
    test::copy_file(test::test_app(1), installation.updater);  // exits at once
    const std::wstring output = installation.job_folder + L"\\korvex-kit-updater-output.txt";
    test::write_file(output, "the output of an earlier updater\n");
    ASSERT_TRUE(SetFileAttributesW(output.c_str(), attributes));
    const auto handed = installation.hand_over(installation.request());
    ASSERT_TRUE(handed.has_value()) << handed.error().line();
    const DWORD now = GetFileAttributesW(output.c_str());
    ASSERT_NE(now, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_EQ(test::read_file(output), "") << "the earlier output stayed";
  }
}

// A hand-over refused at its last steps, when the record of failed releases cannot be
// replaced because another process holds it open, leaves the earlier outcome (the result
// and the updater's output) and everything else as it was.
TEST(HandOver, ARefusedHandOverLeavesTheEarlierOutcome) {
  KitInstallation installation;
  test::copy_file(test::test_app(1), installation.updater);  // exits at once
  const std::wstring record = installation.job_folder + L"\\korvex-kit-releases.json";
  test::write_file(record, "{\n  \"handed_over\": null,\n  \"releases\": []\n}\n");
  test::write_file(installation.job_folder + L"\\korvex-kit-updater-output.txt",
                   "Invalid update job: trailing characters at line 3 column 1\n");
  const auto before = installation.contents();
  test::FileHolder holder(record);
  ASSERT_TRUE(holder.holding());
  const auto handed = installation.hand_over(installation.request());
  ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
  EXPECT_EQ(handed.error().line(),
            "Cannot write the record of failed releases: " + test::os_text(ERROR_ACCESS_DENIED));
  holder.release();
  EXPECT_EQ(installation.contents(), before) << "the refused hand-over changed a folder";
}

// Jobs of earlier hand-overs whose updater ended without consuming them are removed once
// the new updater runs; files that are not named as jobs stay.
TEST(HandOver, RemovesTheJobsOfEarlierHandOvers) {
  KitInstallation installation;
  test::copy_file(test::test_app(1), installation.updater);  // exits at once
  for (const wchar_t* name : {L"update-job-17.json", L"update-job-2.4.0.json"}) {
    test::write_file(installation.job_folder + L"\\" + name, "{}");
  }
  for (const wchar_t* name : {L"update-job-abc.json", L"update-job-.json", L"job.json"}) {
    test::write_file(installation.job_folder + L"\\" + name, "{}");
  }
  const auto handed = installation.hand_over(installation.request());
  ASSERT_TRUE(handed.has_value()) << handed.error().line();
  std::vector<std::wstring> jobs;
  for (const std::wstring& name : test::list_folder(installation.job_folder)) {
    if (name.ends_with(L".json") && name != L"korvex-kit-releases.json") jobs.push_back(name);
  }
  std::sort(jobs.begin(), jobs.end());
  std::vector<std::wstring> expected{
      L"job.json", L"update-job-.json", L"update-job-abc.json",
      platform::file_name(platform::widen(handed->job_file)).value_or(L"")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(jobs, expected);
}

TEST(HandOver, AnUpdaterThatCannotBeStartedLeavesNoJob) {
  KitInstallation installation;
  test::write_file(installation.updater, "MZ but no program");
  const auto handed = installation.hand_over(installation.request());
  ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
  const std::string line = handed.error().line();
  EXPECT_TRUE(line.starts_with("Cannot start Korvex-Updater.exe: ") &&
              line.find(" (os error ") != std::string::npos)
      << line;
  // No job, and the earlier result as it was.
  EXPECT_EQ(test::list_folder(installation.job_folder),
            (std::vector<std::wstring>{L"Korvex-download.exe", L"update-result.json"}));
  EXPECT_EQ(test::read_file(installation.result_file), test::kEarlierResult);
}

}  // namespace
}  // namespace korvex
