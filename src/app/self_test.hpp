// The application's side of the self-test that the updater runs after putting a new
// version in place: `Korvex.exe --self-test <report path>`, answered without a window,
// user interaction or network, with a report whose member "ok" says whether this version
// works and the exit code 0 when it does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "errors/refusal.hpp"

namespace korvex::app {

// The report path when this process was started with exactly the two arguments
// "--self-test" and a path (split by the CommandLineToArgvW rules); none otherwise. Ask it
// first, before any single-instance lock, window or network use.
[[nodiscard]] std::optional<std::string> self_test_report_path();

// A further member of the report, after "ok"; the updater reads only "ok".
struct ReportMember {
  std::string name;
  std::variant<std::string, bool, std::uint64_t> value;
};

struct HealthReport {
  bool ok = false;
  std::vector<ReportMember> members;
};

// Writes {"ok": ..., members...} through a temporary file beside the report that is
// flushed and renamed into place, so that the updater never reads half a report. A member
// named "ok", a name given twice or a text that is not UTF-8 is refused and nothing is
// written.
[[nodiscard]] RefusalOr<void> write_health_report(std::string_view report_path,
                                                  const HealthReport& report);

// The application's own check: true when this version works. It may add members to the
// report.
using SelfTestCheck = std::function<bool(std::vector<ReportMember>& members)>;

// Runs `check` and writes its report; returns the exit code for the self-test: 0 when the
// check passed and its report was written, else 1. A false, or an exception (its text in
// the member "error"), gives "ok": false; members that cannot be written give "ok": false
// with the reason in "error".
[[nodiscard]] int run_self_test(std::string_view report_path, const SelfTestCheck& check);

}  // namespace korvex::app
