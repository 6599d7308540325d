#include "app/self_test.hpp"

#include <windows.h>

#include <exception>
#include <variant>
#include <vector>

#include "app/internal/self_test_arguments.hpp"
#include "jobstate/inputs.hpp"
#include "platform/expected.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "records/json_writer.hpp"

namespace korvex::app {
namespace {

constexpr int kSelfTestPassed = 0;
constexpr int kSelfTestFailed = 1;

RefusalOr<void> check_members(const std::vector<ReportMember>& members) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ReportMember& member = members[i];
    if (!is_utf8(member.name)) {
      return refuse("A health report member's name is not valid UTF-8.");
    }
    // A second "ok" would decide the report: the updater's reader keeps the later one.
    if (member.name == "ok") {
      return refuse("A further health report member may not be named \"ok\".");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (members[j].name == member.name) {
        return refuse("The health report member \"" + member.name + "\" is given twice.");
      }
    }
    const auto* text = std::get_if<std::string>(&member.value);
    if (text != nullptr && !is_utf8(*text)) {
      return refuse("The health report member \"" + member.name + "\" is not valid UTF-8.");
    }
  }
  return {};
}

std::string render_report(const HealthReport& report) {
  std::vector<JsonMember> members{{"ok", report.ok}};
  for (const ReportMember& member : report.members) {
    JsonMember json{member.name, nullptr};
    if (const auto* text = std::get_if<std::string>(&member.value)) {
      json.value = std::string_view(*text);
    } else if (const bool* flag = std::get_if<bool>(&member.value)) {
      json.value = *flag;
    } else {
      json.value = std::get<std::uint64_t>(member.value);
    }
    members.push_back(json);
  }
  return render_pretty_json(members);
}

// An exception's text is in no known encoding; what is not UTF-8 becomes U+FFFD.
std::string readable(const char* text) {
  return platform::narrow_lossy(platform::widen(text != nullptr ? text : ""));
}

}  // namespace

std::optional<std::string> self_test_report_path() { return report_path_in(GetCommandLineW()); }

RefusalOr<void> write_health_report(std::string_view report_path, const HealthReport& report) {
  KORVEX_TRY_ASSIGN(const auto path, path_input("The health report's path", report_path));
  KORVEX_TRY(check_members(report.members));
  if (auto written =
          platform::write_output_file(path, render_report(report), platform::Existing::replace);
      !written) {
    return refuse("Cannot write the health report: " + written.error().text());
  }
  return {};
}

int run_self_test(std::string_view report_path, const SelfTestCheck& check) {
  HealthReport report;
  try {
    report.ok = check(report.members);
  } catch (const std::exception& error) {
    report = {false, {{"error", readable(error.what())}}};
  } catch (...) {
    report = {false,
              {{"error", "The self-test ended with an exception that is not a std::exception."}}};
  }
  auto written = write_health_report(report_path, report);
  if (!written && !report.members.empty()) {
    report = {false, {{"error", written.error().message}}};
    written = write_health_report(report_path, report);
  }
  return written && report.ok ? kSelfTestPassed : kSelfTestFailed;
}

}  // namespace korvex::app
