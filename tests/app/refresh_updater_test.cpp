// The kit's refresh of the updater (and korvex-app.dll) that Korvex.exe carries: in this
// process with embedded bytes that the tests make, and in the test app that carries the
// updater 1.1.0, killed after each step and run twice at once.
#include "app/refresh_updater.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/internal/dll_load_check.hpp"
#include "contract/in_progress_marker.hpp"
#include "jobstate/marked_update.hpp"
#include "records/json_value.hpp"
#include "support/downloaded_release.hpp"
#include "support/executable_copies.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::utf8;

constexpr const wchar_t* kUpdater = L"Korvex-Updater.exe";

platform::VersionResource version(std::uint16_t major, std::uint16_t minor) {
  return {{major, minor, 0, 0}, {major, minor, 0, 0}};
}

// An installation folder with the build's updater (1.0.0) and korvex-app.dll, and a job
// folder beside it.
struct RefreshFolders {
  RefreshFolders() {
    test::make_folder(install);
    test::make_folder(jobs);
    test::copy_file(test::built_program(kUpdater), updater);
    test::copy_file(test::built_program(L"korvex-app.dll"), install + L"\\korvex-app.dll");
  }

  [[nodiscard]] std::wstring make(const std::wstring& name) const { return made / name; }
  // The bytes of an updater 1.1.0 to embed: the installed one with that version resource.
  [[nodiscard]] std::string newer_updater() const {
    const std::wstring path = make(L"embedded.exe");
    test::copy_with_version_resource(updater, path, version(1, 1));
    return test::read_file(path).value_or("");
  }

  test::TempFolder root;
  test::TempFolder made;  // embedded files that the tests make
  std::wstring install = root / L"install";
  std::wstring jobs = root / L"jobs";
  std::wstring updater = install + L"\\" + kUpdater;
};

app::RefreshLimits short_limits() {
  app::RefreshLimits limits;
  limits.rename = {.window = 2s, .pause = 100ms};
  return limits;
}

// What the installation folder holds beside the updater that a refresh writes.
std::vector<std::wstring> leftovers(const std::wstring& install) {
  std::vector<std::wstring> found;
  for (const std::wstring& name : test::list_folder(install)) {
    if (name.find(L".new-") != std::wstring::npos || name.find(L".old-") != std::wstring::npos) {
      found.push_back(name);
    }
  }
  return found;
}

// Run without arguments, the updater at `path` prints its usage line and exits with 2.
void expect_starts(const std::wstring& path) {
  const auto run = test::run_program(path, {});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.standard_error, "Usage: Korvex-Updater.exe --job <absolute update-job.json>\n");
}

TEST(RefreshUpdater, ReplacesTheInstalledUpdaterOnlyWithANewerOneThatStarts) {
  struct Case {
    const char* name;
    // Makes the embedded updater from the installed one at `installed`, at `path`.
    void (*make)(const std::wstring& installed, const std::wstring& path);
    app::Refresh outcome;
    std::string text;
  };
  const Case cases[] = {
      {"the_same_bytes",
       [](const std::wstring& installed, const std::wstring& path) {
         test::copy_file(installed, path);
       },
       app::Refresh::up_to_date, "up to date"},
      {"newer",
       [](const std::wstring& installed, const std::wstring& path) {
         test::copy_with_version_resource(installed, path, version(1, 1));
       },
       app::Refresh::refreshed, "refreshed from 1.0.0 to 1.1.0"},
      {"older",
       [](const std::wstring& installed, const std::wstring& path) {
         test::copy_with_version_resource(installed, path, version(0, 9));
       },
       app::Refresh::refused,
       "refused: the embedded Korvex-Updater.exe 0.9.0 is older than the installed 1.0.0"},
      {"equal_version_other_bytes",
       [](const std::wstring& installed, const std::wstring& path) {
         test::write_file(path, test::read_file(installed).value_or("") + "other bytes");
       },
       app::Refresh::refused,
       "refused: the embedded Korvex-Updater.exe has the installed one's version 1.0.0 but "
       "other bytes"},
      {"truncated",
       [](const std::wstring& installed, const std::wstring& path) {
         const std::wstring whole = path + L".whole";
         test::copy_with_version_resource(installed, whole, version(1, 1));
         const std::string bytes = test::read_file(whole).value_or("");
         test::write_file(path, bytes.substr(0, bytes.size() / 2));
       },
       app::Refresh::refused, ""},
      {"newer_but_not_an_updater",
       [](const std::wstring&, const std::wstring& path) {
         test::copy_with_version_resource(test::test_app(1), path, version(1, 2));
       },
       app::Refresh::refused,
       "refused: the new updater 1.2.0 did not start: it exited with code 0 and wrote nothing "
       "instead of code 2 and its usage line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefreshFolders folders;
    const std::wstring embedded_path = folders.make(L"embedded.exe");
    c.make(folders.updater, embedded_path);
    const std::string embedded = test::read_file(embedded_path).value_or("");
    const std::string before = test::read_file(folders.updater).value_or("");
    ASSERT_FALSE(embedded.empty());

    const auto result = app::refresh_updater_in(
        {folders.install, folders.jobs, embedded, std::nullopt}, short_limits());
    EXPECT_EQ(result.updater.outcome, c.outcome) << result.updater.text;
    if (!c.text.empty()) {
      EXPECT_EQ(result.updater.text, c.text);
    } else {
      EXPECT_TRUE(result.updater.text.starts_with("refused: ")) << result.updater.text;
    }
    EXPECT_EQ(result.dll.outcome, app::Refresh::nothing_embedded);
    const bool replaced = c.outcome == app::Refresh::refreshed;
    EXPECT_EQ(test::read_file(folders.updater), replaced ? embedded : before);
    EXPECT_EQ(result.updater_version, replaced ? "1.1.0" : "1.0.0");
    if (replaced) {
      EXPECT_EQ(test::read_file(folders.updater + L".previous"), before);
    }
    EXPECT_EQ(leftovers(folders.install), std::vector<std::wstring>{});
    EXPECT_EQ(test::list_folder(folders.jobs), std::vector<std::wstring>{}) << "a lock stayed";
    expect_starts(folders.updater);
  }
}

// A new updater that does not exit is ended at the bound and never takes the name, and its
// copy goes with it.
TEST(RefreshUpdater, ANewUpdaterThatDoesNotExitIsEndedAndNeverTakesTheName) {
  const RefreshFolders folders;
  const std::wstring embedded_path = folders.make(L"embedded.exe");
  test::copy_with_version_resource(test::test_app(1), embedded_path, version(1, 2));
  const std::string embedded = test::read_file(embedded_path).value_or("");
  ASSERT_FALSE(embedded.empty());
  const std::string before = test::read_file(folders.updater).value_or("");
  // Started without arguments, the test app then stays until it is terminated.
  const test::ScopedVariable stay(L"KORVEX_TEST_STAY", L"1");
  auto limits = short_limits();
  limits.start_timeout = 1500ms;

  const auto result =
      app::refresh_updater_in({folders.install, folders.jobs, embedded, std::nullopt}, limits);
  EXPECT_EQ(result.updater.outcome, app::Refresh::refused) << result.updater.text;
  EXPECT_EQ(result.updater.text,
            "refused: the new updater 1.2.0 did not start: it did not exit within 1500 ms");
  EXPECT_EQ(test::read_file(folders.updater), before);
  EXPECT_FALSE(test::read_file(folders.updater + L".previous").has_value());
  EXPECT_EQ(leftovers(folders.install), std::vector<std::wstring>{});
  EXPECT_EQ(test::list_folder(folders.jobs), std::vector<std::wstring>{}) << "a lock stayed";
  expect_starts(folders.updater);
}

// A new updater that started as a copy but not under its name is replaced by the previous
// one again; here the file under the name is spoilt right after the rename.
TEST(RefreshUpdater, PutsThePreviousUpdaterBackWhenTheNewOneDoesNotStartInPlace) {
  const RefreshFolders folders;
  const std::string embedded = folders.newer_updater();
  const std::string before = test::read_file(folders.updater).value_or("");
  auto limits = short_limits();
  limits.after_step = [&](app::RefreshStep step) {
    if (step == app::RefreshStep::replaced) {
      test::copy_file(test::test_app(1), folders.updater);
    }
  };
  const auto result =
      app::refresh_updater_in({folders.install, folders.jobs, embedded, std::nullopt}, limits);
  EXPECT_EQ(result.updater.outcome, app::Refresh::restored);
  EXPECT_EQ(result.updater.text,
            "restored 1.0.0: the new updater did not start: it exited with code 0 and wrote "
            "nothing instead of code 2 and its usage line");
  EXPECT_EQ(test::read_file(folders.updater), before);
  expect_starts(folders.updater);
}

// A refresh leaves the updater alone while an update runs it, and while another instance
// refreshes for longer than it waits.
TEST(RefreshUpdater, WaitsForNoUpdateInProgressAndNoOtherRefresh) {
  const RefreshFolders folders;
  const std::string embedded = folders.newer_updater();
  const std::string before = test::read_file(folders.updater).value_or("");
  auto limits = short_limits();
  limits.lock_wait = 300ms;
  limits.lock_poll = 50ms;
  // The same bytes stand for both embedded files: neither may be touched.
  const app::RefreshPlace place{folders.install, folders.jobs, embedded, embedded};

  {
    const test::ScopedVariable stay(L"KORVEX_TEST_STAY", L"1");
    test::ChildProcess updater(test::test_app(1), {});
    ASSERT_TRUE(updater.started());
    const auto marked = app::updater_process(updater.handle());
    ASSERT_TRUE(marked.has_value());
    ASSERT_NO_FATAL_FAILURE(test::write_file(folders.jobs + L"\\update-in-progress",
                                             render_in_progress_marker(*marked)));
    const auto result = app::refresh_updater_in(place, limits);
    const std::string expected = "refused: an update is in progress: Korvex-Updater.exe (process " +
                                 std::to_string(updater.id()) + ") has not finished yet";
    EXPECT_EQ(result.updater.text, expected);
    EXPECT_EQ(result.dll.text, expected);
    updater.terminate();
    ASSERT_TRUE(test::file_exists(folders.jobs + L"\\update-in-progress"));
    (void)DeleteFileW((folders.jobs + L"\\update-in-progress").c_str());
  }
  {
    const std::wstring lock = folders.jobs + L"\\korvex-kit-refresh.lock";
    const platform::unique_file held(CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    ASSERT_TRUE(held);
    const auto result = app::refresh_updater_in(place, limits);
    EXPECT_EQ(result.updater.outcome, app::Refresh::refused);
    EXPECT_TRUE(result.updater.text.starts_with("refused: cannot take the refresh lock "))
        << result.updater.text;
  }
  EXPECT_EQ(test::read_file(folders.updater), before);
  EXPECT_EQ(leftovers(folders.install), std::vector<std::wstring>{});
  // Once neither holds, the refresh runs.
  const auto refreshed =
      app::refresh_updater_in({folders.install, folders.jobs, embedded, std::nullopt}, limits);
  EXPECT_EQ(refreshed.updater.text, "refreshed from 1.0.0 to 1.1.0");
}

// korvex-app.dll while this process has it loaded: it goes aside, the new one takes its
// name, and the next start removes what stayed aside.
TEST(RefreshUpdater, RefreshesALoadedKorvexAppDllForTheNextStart) {
  const RefreshFolders folders;
  const std::wstring dll = folders.install + L"\\korvex-app.dll";
  test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), dll, version(0, 9));
  const std::string embedded = test::read_file(test::built_program(L"korvex-app.dll")).value_or("");
  HMODULE loaded = LoadLibraryW(dll.c_str());
  ASSERT_NE(loaded, nullptr) << test::os_text(GetLastError());
  // Where the loaded DLL cannot be replaced in one rename (as under Wine), the moment
  // between its two renames is the one that the next start must be able to mend: both
  // copies are whole DLLs beside the empty name.
  auto limits = short_limits();
  std::optional<std::vector<std::wstring>> between;
  limits.after_step = [&](app::RefreshStep step) {
    if (step != app::RefreshStep::dll_aside) return;
    between = leftovers(folders.install);
    EXPECT_FALSE(test::file_exists(dll));
    for (const std::wstring& copy : *between) {
      EXPECT_EQ(app::why_dll_does_not_load(folders.install + L"\\" + copy), std::nullopt);
    }
  };

  const auto result =
      app::refresh_updater_in({folders.install, folders.jobs, std::nullopt, embedded}, limits);
  if (between) {
    EXPECT_EQ(between->size(), 2u);
  }
  EXPECT_EQ(result.dll.outcome, app::Refresh::refreshed) << result.dll.text;
  EXPECT_EQ(result.dll.text, "refreshed from 0.9.0 to 1.0.0");
  EXPECT_EQ(result.updater.outcome, app::Refresh::nothing_embedded);
  EXPECT_EQ(test::read_file(dll), embedded);
  FreeLibrary(loaded);

  const auto next_start = app::refresh_updater_in(
      {folders.install, folders.jobs, std::nullopt, embedded}, short_limits());
  EXPECT_EQ(next_start.dll.text, "up to date");
  EXPECT_EQ(leftovers(folders.install), std::vector<std::wstring>{});
}

// A lock file that no instance holds, as a power cut or a crash before the system deleted
// it leaves one, is taken at once: even with no wait at all the refresh runs. Only an open
// handle holds the lock.
TEST(RefreshUpdater, ALockFileThatNobodyHoldsIsTakenAtOnce) {
  struct Case {
    const char* name;
    bool held;
    std::string updater;  // the outcome's text, or its start
  };
  const Case cases[] = {
      {"left_empty", false, "refreshed from 1.0.0 to 1.1.0"},
      {"left_with_bytes", false, "refreshed from 1.0.0 to 1.1.0"},
      {"held_open", true, "refused: cannot take the refresh lock "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefreshFolders folders;
    const std::string embedded = folders.newer_updater();
    const std::wstring lock = folders.jobs + L"\\korvex-kit-refresh.lock";
    test::write_file(lock, std::string_view(c.name).ends_with("bytes") ? "stale" : "");
    platform::unique_file holder;
    if (c.held) {
      holder.reset(CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(holder) << test::os_text(GetLastError());
    }
    auto limits = short_limits();
    limits.lock_wait = 0ms;
    const auto result =
        app::refresh_updater_in({folders.install, folders.jobs, embedded, std::nullopt}, limits);
    EXPECT_TRUE(result.updater.text.starts_with(c.updater)) << result.updater.text;
    if (c.held) {
      EXPECT_TRUE(result.updater.text.ends_with("(os error 32)")) << result.updater.text;
      EXPECT_TRUE(test::file_exists(lock));
    } else {
      EXPECT_EQ(test::list_folder(folders.jobs), std::vector<std::wstring>{}) << "the lock stayed";
    }
  }
}

// A new korvex-app.dll takes the name only when it maps as a whole DLL with the kit's
// exports; the installed one, and nothing beside it, stays otherwise.
TEST(RefreshUpdater, ANewKorvexAppDllThatDoesNotLoadNeverTakesTheName) {
  struct Case {
    const char* name;
    // Makes the embedded DLL (version 1.1) at `path` in the folder `made`.
    void (*make)(const std::wstring& made, const std::wstring& path);
    std::string why;  // after "does not load: "; empty: not checked
  };
  const Case cases[] = {
      {"loads",
       [](const std::wstring&, const std::wstring& path) {
         test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), path,
                                          version(1, 1));
       },
       ""},
      {"cut_in_half",
       [](const std::wstring&, const std::wstring& path) {
         test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), path,
                                          version(1, 1));
         const std::string bytes = test::read_file(path).value_or("");
         test::write_file(path, bytes.substr(0, bytes.size() / 2));
       },
       ""},
      {"signature_cut_off",
       [](const std::wstring& made, const std::wstring& path) {
         const std::wstring versioned = made + L"\\versioned.dll";
         test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), versioned,
                                          version(1, 1));
         const auto size = static_cast<std::uint32_t>(test::read_file(versioned)->size());
         test::copy_with_certificate_table(versioned, path,
                                           {.bytes = "", .offset = size, .size = 4096});
       },
       "it is cut short: its signature needs "},
      {"a_program_not_a_dll",
       [](const std::wstring&, const std::wstring& path) {
         test::copy_with_version_resource(test::test_app(1), path, version(1, 1));
       },
       "it is not a DLL"},
      {"another_dll",
       [](const std::wstring&, const std::wstring& path) {
         wchar_t system[MAX_PATH] = {};
         ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
         test::copy_with_version_resource(std::wstring(system) + L"\\version.dll", path,
                                          version(1, 1));
       },
       "it does not export korvex_free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefreshFolders folders;
    const std::wstring dll = folders.install + L"\\korvex-app.dll";
    test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), dll, version(0, 9));
    const std::string before = test::read_file(dll).value_or("");
    const std::wstring embedded_path = folders.make(L"embedded.dll");
    ASSERT_NO_FATAL_FAILURE(c.make(folders.made.path(), embedded_path));
    const std::string embedded = test::read_file(embedded_path).value_or("");
    ASSERT_FALSE(embedded.empty());

    const auto result = app::refresh_updater_in(
        {folders.install, folders.jobs, std::nullopt, embedded}, short_limits());
    if (std::string_view(c.name) == "loads") {
      EXPECT_EQ(result.dll.text, "refreshed from 0.9.0 to 1.1.0");
      EXPECT_TRUE(test::read_file(dll) == embedded) << "the new DLL is not in place";
    } else {
      EXPECT_EQ(result.dll.outcome, app::Refresh::refused);
      const std::string refusal = "refused: the new korvex-app.dll 1.1.0 does not load: " + c.why;
      EXPECT_TRUE(result.dll.text.starts_with(refusal)) << result.dll.text;
      EXPECT_TRUE(test::read_file(dll) == before) << "the installed DLL changed";
    }
    EXPECT_EQ(leftovers(folders.install), std::vector<std::wstring>{});
  }
}

// The folders that a refresh killed between its steps leaves, built directly, and what the
// next start makes of them: the DLL's name is put back from a whole copy before anything
// is deleted, and copies are deleted only while the name holds a whole DLL.
TEST(RefreshUpdater, TakesUpWhatAKilledRefreshLeftWithoutLosingTheWayBack) {
  enum class File { none, old_dll, new_dll, half };
  struct Case {
    const char* name;
    File installed;                  // korvex-app.dll
    File aside;                      // korvex-app.dll.old-1-1
    File staged;                     // korvex-app.dll.new-1-2
    File after;                      // korvex-app.dll once the refresh has run
    std::string dll;                 // the DLL's outcome, or the start of it
    std::vector<std::wstring> kept;  // of the copies
  };
  const Case cases[] = {
      {"killed_between_the_renames",
       File::none,
       File::old_dll,
       File::new_dll,
       File::new_dll,
       "up to date",
       {}},
      {"killed_between_the_renames_new_one_spoilt",
       File::none,
       File::old_dll,
       File::half,
       File::new_dll,
       "refreshed from 0.9.0 to 1.0.0",
       {}},
      {"killed_while_the_new_one_was_written",
       File::old_dll,
       File::none,
       File::half,
       File::new_dll,
       "refreshed from 0.9.0 to 1.0.0",
       {}},
      {"moved_aside_while_loaded",
       File::new_dll,
       File::old_dll,
       File::none,
       File::new_dll,
       "up to date",
       {}},
      {"no_whole_copy",
       File::none,
       File::none,
       File::half,
       File::none,
       "refused: cannot read the installed korvex-app.dll: ",
       {L"korvex-app.dll.new-1-2"}},
      {"name_spoilt",
       File::half,
       File::old_dll,
       File::none,
       File::half,
       "refused: ",
       {L"korvex-app.dll.old-1-1"}},
  };
  const std::wstring built_dll = test::built_program(L"korvex-app.dll");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefreshFolders folders;
    const std::wstring old_dll = folders.make(L"old.dll");
    test::copy_with_version_resource(built_dll, old_dll, version(0, 9));
    const std::string whole = test::read_file(built_dll).value_or("");
    const auto bytes = [&](File file) -> std::optional<std::string> {
      switch (file) {
        case File::none: return std::nullopt;
        case File::old_dll: return test::read_file(old_dll);
        case File::new_dll: return whole;
        case File::half: return whole.substr(0, whole.size() / 2);
      }
      return std::nullopt;
    };
    const auto place = [&](const std::wstring& name, File file) {
      if (const auto content = bytes(file))
        test::write_file(folders.install + L"\\" + name, *content);
    };
    const std::wstring dll = folders.install + L"\\korvex-app.dll";
    (void)DeleteFileW(dll.c_str());
    place(L"korvex-app.dll", c.installed);
    place(L"korvex-app.dll.old-1-1", c.aside);
    place(L"korvex-app.dll.new-1-2", c.staged);
    // And a copy of the updater cut off while it was written.
    const std::string updater = test::read_file(folders.updater).value_or("");
    test::write_file(folders.updater + L".new-1-3", updater.substr(0, updater.size() / 2));

    const auto result =
        app::refresh_updater_in({folders.install, folders.jobs, updater, whole}, short_limits());
    EXPECT_TRUE(result.dll.text.starts_with(c.dll)) << result.dll.text;
    EXPECT_EQ(result.updater.text, "up to date");
    // Compared, not printed: a DLL's bytes are too many for a failure's message.
    EXPECT_TRUE(test::read_file(dll) == bytes(c.after)) << "korvex-app.dll is not the expected one";
    EXPECT_EQ(leftovers(folders.install), c.kept);
    expect_starts(folders.updater);
  }
}

// The test app that carries updater 1.1.0 as Korvex.exe beside updater 1.0.0, and beside
// the korvex-app.dll that it carries.
struct CarryingInstallation : RefreshFolders {
  CarryingInstallation() {
    test::copy_file(test::built_program(L"korvex-test-app-2-carrying.exe"), application);
    test::copy_file(test::built_program(L"korvex-test-app-dll-rotation.dll"),
                    install + L"\\korvex-app.dll");
  }

  [[nodiscard]] test::ProcessResult refresh(std::optional<std::wstring> stop_at = {}) const {
    test::ProcessOptions options;
    options.capture_output = true;
    options.environment[L"KORVEX_TEST_JOB_FOLDER"] = jobs;
    options.environment[L"KORVEX_TEST_REFRESH_STOP_AT"] = stop_at;
    return test::run_program(application, {L"--refresh"}, options);
  }

  std::wstring application = install + L"\\Korvex.exe";
};

// Killed after each step, from half of the new updater written to the new DLL checked, a
// refresh leaves a whole updater and DLL under their names, and the next start finishes
// it and leaves nothing behind. The kill between the DLL's two renames, which only a
// loaded DLL needs, is among the folders that TakesUpWhatAKilledRefreshLeft builds.
TEST(RefreshUpdater, AKilledRefreshLeavesAWholeUpdaterAndDll) {
  const std::string old_updater = test::read_file(test::built_program(kUpdater)).value_or("");
  const std::string new_updater =
      test::read_file(test::built_program(L"korvex-test-updater-1.1.0.exe")).value_or("");
  const std::string new_dll =
      test::read_file(test::built_program(L"korvex-test-app-dll-rotation.dll")).value_or("");
  for (const wchar_t* step :
       {L"half_written", L"staged", L"previous_kept", L"replaced", L"checked", L"dll_checked"}) {
    SCOPED_TRACE(utf8(step));
    const CarryingInstallation installation;
    const std::wstring dll = installation.install + L"\\korvex-app.dll";
    test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), dll, version(0, 9));
    const std::string old_dll = test::read_file(dll).value_or("");
    const auto killed = installation.refresh(step);
    EXPECT_EQ(killed.exit_code, 86u) << killed.standard_output << killed.standard_error;
    const auto standing = test::read_file(installation.updater);
    ASSERT_TRUE(standing.has_value()) << "no Korvex-Updater.exe after a kill";
    EXPECT_TRUE(*standing == old_updater || *standing == new_updater);
    expect_starts(installation.updater);
    EXPECT_TRUE(test::read_file(dll) == old_dll) << "korvex-app.dll changed";

    // The next start finishes the refresh and removes what the killed one left.
    const auto next = installation.refresh();
    EXPECT_EQ(next.exit_code, 0u);
    const bool was_replaced = *standing == new_updater;
    EXPECT_EQ(next.standard_output,
              std::string("updater: ") +
                  (was_replaced ? "up to date" : "refreshed from 1.0.0 to 1.1.0") +
                  "\ndll: refreshed from 0.9.0 to 1.0.0\n");
    EXPECT_EQ(test::read_file(installation.updater), new_updater);
    EXPECT_TRUE(test::read_file(dll) == new_dll) << "korvex-app.dll is not the new one";
    EXPECT_EQ(leftovers(installation.install), std::vector<std::wstring>{});
  }
}

TEST(RefreshUpdater, TwoInstancesRefreshingAtOnceTakeTurns) {
  const CarryingInstallation installation;
  const std::wstring outputs[] = {installation.made / L"first.txt",
                                  installation.made / L"second.txt"};
  std::vector<std::unique_ptr<test::ChildProcess>> instances;
  // Each instance writes what it did where the test reads it: its standard output is
  // the null device.
  for (const std::wstring& output : outputs) {
    const test::ScopedVariable job_folder(L"KORVEX_TEST_JOB_FOLDER", installation.jobs);
    const test::ScopedVariable record(L"KORVEX_TEST_START_RECORD", output);
    instances.push_back(std::make_unique<test::ChildProcess>(installation.application,
                                                             std::vector<std::wstring>{}));
  }
  std::multiset<std::string> refreshes;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    ASSERT_TRUE(instances[i]->started());
    ASSERT_EQ(WaitForSingleObject(instances[i]->handle(), 120000), WAIT_OBJECT_0);
    const JsonValue record = test::read_json_file(outputs[i]);
    refreshes.insert(test::string_member(test::member(record, "updater_refresh"), "updater"));
  }
  EXPECT_EQ(refreshes, (std::multiset<std::string>{"refreshed from 1.0.0 to 1.1.0", "up to date"}));
  EXPECT_EQ(test::read_file(installation.updater),
            test::read_file(test::built_program(L"korvex-test-updater-1.1.0.exe")));
  EXPECT_EQ(leftovers(installation.install), std::vector<std::wstring>{});
}

// The road of a key rotation: release 2.0.0, signed with the development key, carries
// updater 1.1.0 built with the rotation's test key. Updater 1.0.0 installs it; started
// again, it puts updater 1.1.0 (and its korvex-app.dll) in place; release 3.0.0, signed
// with the new key alone, is then installed by updater 1.1.0.
TEST(RefreshUpdater, AReleaseCarryingANewerUpdaterBringsItAndTheNextReleaseIsInstalledByIt) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const RefreshFolders folders;
  const std::wstring application = folders.install + L"\\Korvex.exe";
  const std::wstring dll = folders.install + L"\\korvex-app.dll";
  test::copy_file(test::test_app(1), application);
  test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), dll, version(0, 9));
  const auto rotation_key = test::signing_key_from_jwk(
      test::read_file(test::host_path(KORVEX_FIXTURES_DIR "/rotation-test-publisher.private.jwk"))
          .value_or(""));
  ASSERT_TRUE(rotation_key.has_value());
  const test::TempFolder temporary;
  const std::wstring start_record = folders.install + L"\\" + test::kStartRecordName;

  struct Release {
    const wchar_t* program;
    const char* version;
    const test::SigningKey* key;  // none: the development key
    std::string updater_refresh;
    std::string dll_refresh;
  };
  const Release releases[] = {
      {L"korvex-test-app-2-carrying.exe", "2.0.0", nullptr, "refreshed from 1.0.0 to 1.1.0",
       "refreshed from 0.9.0 to 1.0.0"},
      {L"korvex-test-app-3-carrying.exe", "3.0.0", &*rotation_key, "up to date", "up to date"},
  };
  for (const Release& release : releases) {
    SCOPED_TRACE(release.version);
    const std::wstring download = folders.jobs + L"\\Korvex-download.exe";
    test::copy_file(test::built_program(release.program), download);
    test::write_file(folders.jobs + L"\\envelope.json",
                     test::signed_envelope_for(download, release.version, "stable", release.key));
    (void)DeleteFileW(start_record.c_str());

    test::ProcessOptions options;
    options.capture_output = true;
    options.environment[L"KORVEX_TEST_JOB_FOLDER"] = folders.jobs;
    test::use_temporary_folder(options, temporary.path());
    const auto handed = test::run_program(application, {L"--update"}, options);
    ASSERT_EQ(handed.exit_code, 0u) << handed.standard_error;
    ASSERT_NE(handed.standard_output.find("handed over:"), std::string::npos)
        << handed.standard_output << handed.standard_error;

    // Started again with KORVEX_TEST_JOB_FOLDER inherited from the updater, the new
    // version refreshes what it carries before it writes its record.
    ASSERT_TRUE(test::wait_for_file(start_record, 120s))
        << "not started again; update-result.json: "
        << test::read_file(folders.jobs + L"\\update-result.json").value_or("(none)");
    const JsonValue record = test::read_json_file(start_record);
    EXPECT_EQ(test::string_member(record, "version"), release.version);
    const JsonValue refresh = test::member(record, "updater_refresh");
    EXPECT_EQ(test::string_member(refresh, "updater"), release.updater_refresh);
    EXPECT_EQ(test::string_member(refresh, "dll"), release.dll_refresh);
    EXPECT_EQ(test::string_member(refresh, "version"), "1.1.0");
    EXPECT_EQ(test::string_member(refresh, "key"), "f095573ab71c0893");
    EXPECT_EQ(test::read_file(folders.updater),
              test::read_file(test::built_program(L"korvex-test-updater-1.1.0.exe")));
    EXPECT_EQ(test::read_file(dll),
              test::read_file(test::built_program(L"korvex-test-app-dll-rotation.dll")));
    EXPECT_EQ(test::read_file(application), test::read_file(test::built_program(release.program)));
  }
}

// A carried updater with another key than the installed one's is put in place only with
// the statement that its key signed for that move; without it, or with a statement that
// does not prove it, the installed updater stays as it was.
TEST(RefreshUpdater, AnUpdaterWithAnotherKeyTakesThePlaceOnlyWithItsKeysStatement) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const auto development = test::development_signing_key();
  const auto rotation = test::rotation_signing_key();
  ASSERT_TRUE(development && rotation);
  const std::string embedded =
      test::read_file(test::built_program(L"korvex-test-updater-1.1.0.exe")).value_or("");
  ASSERT_FALSE(embedded.empty());
  const std::string keys =
      "refused: the embedded Korvex-Updater.exe is built with key f095573ab71c0893, the "
      "installed one with key 720db3677b439f80 (the development key)";
  struct Case {
    const char* name;
    std::optional<std::string> statement;
    std::string text;
  };
  const Case cases[] = {
      {"no_statement", std::nullopt,
       keys + ", and Korvex.exe carries no key rotation statement for them"},
      {"made_with_another_key",
       test::key_rotation_statement(development->public_key(), rotation->public_key(),
                                    *development),
       keys + ": the key rotation statement is not signed with key f095573ab71c0893"},
      {"made_with_the_new_key",
       test::key_rotation_statement(development->public_key(), rotation->public_key(), *rotation),
       "refreshed from 1.0.0 to 1.1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefreshFolders folders;
    const std::string before = test::read_file(folders.updater).value_or("");
    app::RefreshPlace place{folders.install, folders.jobs, embedded, std::nullopt};
    if (c.statement) place.rotation = *c.statement;
    const auto result = app::refresh_updater_in(place, short_limits());
    EXPECT_EQ(result.updater.text, c.text);
    const bool replaced = result.updater.outcome == app::Refresh::refreshed;
    EXPECT_EQ(test::read_file(folders.updater), replaced ? embedded : before);
    EXPECT_EQ(result.updater_key_fingerprint, replaced ? "f095573ab71c0893" : "720db3677b439f80");
    EXPECT_EQ(leftovers(folders.install), std::vector<std::wstring>{});
    expect_starts(folders.updater);
  }
}

// Release 4.0.0 of a kit built with the rotation's test key carries an updater and a DLL
// built with the development key, with a statement that the development key signed for
// the move, as anyone can: the refresh puts neither in place, and updater 1.1.0 stays.
TEST(RefreshUpdater, AKitBuiltWithAnotherKeyNeverPutsInPlaceWhatTheDevelopmentKeyBuilt) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const auto development = test::development_signing_key();
  const auto rotation = test::rotation_signing_key();
  ASSERT_TRUE(development && rotation);
  const CarryingInstallation installation;
  const std::wstring rotation_updater = test::built_program(L"korvex-test-updater-1.1.0.exe");
  test::copy_file(rotation_updater, installation.updater);
  const std::wstring updater_path = installation.make(L"updater-1.2.0.exe");
  test::copy_with_version_resource(test::built_program(kUpdater), updater_path, version(1, 2));
  const std::wstring dll_path = installation.make(L"korvex-app-1.1.0.dll");
  test::copy_with_version_resource(test::built_program(L"korvex-app.dll"), dll_path, version(1, 1));
  const std::wstring step_one = installation.make(L"step-one.exe");
  const std::wstring step_two = installation.make(L"step-two.exe");
  test::copy_with_data_resource(installation.application, step_one, L"KORVEX_UPDATER",
                                test::read_file(updater_path).value_or(""));
  test::copy_with_data_resource(step_one, step_two, L"KORVEX_APP_DLL",
                                test::read_file(dll_path).value_or(""));
  test::copy_with_data_resource(
      step_two, installation.application, L"KORVEX_UPDATER_ROTATION",
      test::key_rotation_statement(rotation->public_key(), development->public_key(),
                                   *development));
  const auto before_updater = test::read_file(installation.updater);
  const auto before_dll = test::read_file(installation.install + L"\\korvex-app.dll");

  const auto refreshed = installation.refresh();
  EXPECT_EQ(refreshed.exit_code, 0u) << refreshed.standard_error;
  const std::string why =
      " is built with the development key, whose private half is published; only a kit built "
      "with that key puts it in place, and this one is built with key f095573ab71c0893\n";
  EXPECT_EQ(refreshed.standard_output, "updater: refused: the embedded Korvex-Updater.exe" + why +
                                           "dll: refused: the embedded korvex-app.dll" + why);
  EXPECT_EQ(test::read_file(installation.updater), before_updater);
  EXPECT_EQ(test::read_file(installation.install + L"\\korvex-app.dll"), before_dll);
  EXPECT_EQ(leftovers(installation.install), std::vector<std::wstring>{});
  expect_starts(installation.updater);
}

}  // namespace
}  // namespace korvex
