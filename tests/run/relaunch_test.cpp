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
            (std::vector<std::wstring>{L"=C:=C:\\work", L"NUITKAX=4", L"MY_NUITKA_Y=5",
                                       L"PATH=C:\\Windows", L"KORVEX_AFTER_UPDATE=1"}));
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
