// The release's self-test as the updater runs it, for sign and check.
#pragma once

#include <string>
#include <vector>

#include "errors/refusal.hpp"
#include "release/internal/companion_files.hpp"
#include "verify/manifest_rules.hpp"

namespace korvex::release {

// What running the self-test as the updater does found: the updater's verdict, and the
// failures of the tool around it, such as a temporary folder that could not be removed.
struct SelfTestFindings {
  bool passed = false;
  std::vector<Refusal> failures;  // lines for standard error
};

// Runs the self-test of `exe`, which `manifest` describes, as the updater runs it after
// installing the release, from a temporary installation folder that is removed afterwards.
// A failed self-test is told in the updater's words once it has put the previous version
// back.
[[nodiscard]] SelfTestFindings self_test_as_updater(const std::wstring& exe,
                                                    const Manifest& manifest,
                                                    const CompanionFiles& companions);

}  // namespace korvex::release
