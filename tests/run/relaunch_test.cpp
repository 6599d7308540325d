#include "run/relaunch.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvex {
namespace {

std::wstring block_of(const std::vector<std::wstring>& entries) {
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

std::vector<std::wstring> entries_of(const std::wstring& block) {
  std::vector<std::wstring> entries;
  for (std::size_t i = 0; i < block.size() && block[i] != L'\0';) {
    const std::size_t end = block.find(L'\0', i);
    entries.push_back(block.substr(i, end - i));
    i = end + 1;
  }
  return entries;
}

TEST(RelaunchEnvironment, DropsNuitkaVariablesInAnyCaseAndSetsAfterUpdate) {
  const std::wstring lone_surrogate_name = std::wstring(L"NUITKA_") + wchar_t(0xD800) + L"=x";
  const std::wstring block = block_of({
      L"=C:=C:\\work",
      L"NUITKA_X=1",
      L"nuitka_y=2",
      L"Nuitka_Z=3",
      lone_surrogate_name,
      L"NUITKAX=4",
      L"MY_NUITKA_Y=5",
      L"korvex_after_update=0",
      L"PATH=C:\\Windows",
  });
  EXPECT_EQ(entries_of(relaunch_environment(block.c_str())),
            (std::vector<std::wstring>{L"=C:=C:\\work", L"KORVEX_AFTER_UPDATE=1", L"MY_NUITKA_Y=5",
                                       L"NUITKAX=4", L"PATH=C:\\Windows"}));
}

// CreateProcessW takes an environment block sorted by name without regard to case, in
// Unicode order: names compare upper-cased, code unit by code unit, whatever the locale.
TEST(RelaunchEnvironment, SortsByNameIgnoringCaseInUnicodeOrder) {
  struct Case {
    const char* name;
    std::vector<std::wstring> given;
    std::vector<std::wstring> sorted;  // KORVEX_AFTER_UPDATE=1 included
  };
  const Case cases[] = {
      {"case_is_ignored_and_kept",
       {L"zeta=1", L"Path=C:\\Windows", L"alpha=2", L"TEMP=C:\\t"},
       {L"alpha=2", L"KORVEX_AFTER_UPDATE=1", L"Path=C:\\Windows", L"TEMP=C:\\t", L"zeta=1"}},
      // '_' (0x5F) lies between the upper-case letters and the lower-case ones, so folding
      // to lower case would put KORVEX_A before KORVEXA; upper case puts it after.
      {"names_compare_upper_cased",
       {L"KORVEX_A=1", L"korvexb=2", L"Korvexa=3"},
       {L"Korvexa=3", L"korvexb=2", L"KORVEX_A=1", L"KORVEX_AFTER_UPDATE=1"}},
      // By name alone: "A" is a prefix of "A0", although '=' (0x3D) sorts after '0' (0x30).
      {"a_name_before_the_names_it_begins",
       {L"A0=1", L"A=2", L"A_B=3"},
       {L"A=2", L"A0=1", L"A_B=3", L"KORVEX_AFTER_UPDATE=1"}},
      // U+00FF upper-cases to U+0178, which follows U+0100; U+00E9 to U+00C9.
      {"unicode_order_of_the_upper_case",
       {L"\u00ff=1", L"\u0100=2", L"\u00e9=3", L"Z=4"},
       {L"KORVEX_AFTER_UPDATE=1", L"Z=4", L"\u00e9=3", L"\u0100=2", L"\u00ff=1"}},
      {"drive_entries_first_and_values_unchanged",
       {L"windir=C:\\Windows", L"=D:=D:\\data", L"=C:=C:\\work", L"a=b=c"},
       {L"=C:=C:\\work", L"=D:=D:\\data", L"a=b=c", L"KORVEX_AFTER_UPDATE=1",
        L"windir=C:\\Windows"}},
      {"names_equal_but_for_case_keep_their_order",
       {L"path=2", L"PATH=1"},
       {L"KORVEX_AFTER_UPDATE=1", L"path=2", L"PATH=1"}},
  };
  for (const Case& row : cases) {
    const std::wstring block = block_of(row.given);
    EXPECT_EQ(entries_of(relaunch_environment(block.c_str())), row.sorted) << row.name;
  }
}

TEST(RelaunchEnvironment, EndsWithTwoNulsWhenNothingIsInherited) {
  const std::wstring block = relaunch_environment(nullptr);
  EXPECT_EQ(block, std::wstring(L"KORVEX_AFTER_UPDATE=1\0\0", 23));
}

TEST(RelaunchEligibility, OnlyCodesAfterWhichTheOldOrNewVersionIsIntact) {
  const StatusCode eligible[] = {
      StatusCode::installed,           StatusCode::invalid_job,
      StatusCode::invalid_key,         StatusCode::invalid_manifest,
      StatusCode::verification_failed, StatusCode::artifact_unavailable,
      StatusCode::artifact_mismatch,   StatusCode::backup_blocked,
      StatusCode::install_failed,      StatusCode::health_failed_rolled_back};
  for (StatusCode code : eligible)
    EXPECT_TRUE(is_relaunch_eligible(code)) << status_code_text(code);
  for (StatusCode code : {StatusCode::parent_wait_failed, StatusCode::parent_still_running,
                          StatusCode::rollback_failed, StatusCode::health_failed}) {
    EXPECT_FALSE(is_relaunch_eligible(code)) << status_code_text(code);
  }
}

}  // namespace
}  // namespace korvex
