#include "release/internal/check_command.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/version_resource.hpp"
#include "release/internal/carried_files.hpp"
#include "release/internal/measure_executable.hpp"
#include "release/internal/own_version.hpp"
#include "release/internal/self_test_as_updater.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/signature_block.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/release_version.hpp"

namespace korvex::release {

namespace {

// The report line on the signature block.
std::string signature_line(const std::wstring& exe) {
  const auto block = find_signature_block(exe);
  if (!block) {
    return "signature: cannot tell whether there is an Authenticode signature block: " +
           block.error().message;
  }
  switch (*block) {
    case SignatureBlock::present:
      return "signature: an Authenticode signature block is present (whether it verifies is "
             "not checked here)";
    case SignatureBlock::none:
      return "signature: none; SmartScreen, Smart App Control and application-control "
             "policies block or warn about unsigned executables";
  }
  return {};
}

}  // namespace

CommandResult check(const Options& options) {
  const auto version = text_option(options, L"version");
  if (!version) return usage_error(version.error());
  if (*version && !is_published_version(**version)) {
    return usage_error(own_words(std::string(kVersionOptionRule)));
  }
  const auto companions = companion_files(options);
  if (!companions) return usage_error(companions.error());
  const std::wstring exe = *options.value(L"exe");
  Manifest measured;
  KORVEX_TRY(measure(exe, measured));
  // What the updater refuses before it installs anything.
  KORVEX_TRY(check_staged_executable(exe, measured));

  auto findings = self_test_as_updater(exe, measured, *companions);
  std::vector<std::string> report;
  if (findings.passed) report.push_back("ok: " + shown(exe) + " passed its self-test");
  report.push_back(signature_line(exe));
  if (const auto carried = carried_report(exe, std::nullopt); !carried) {
    findings.failures.push_back(carried.error());
  } else {
    report.insert(report.end(), carried->begin(), carried->end());
  }

  const auto resource = platform::read_version_resource(exe);
  if (!resource) {
    report.push_back("version resource: cannot be read: " + resource.error().text());
    findings.failures.push_back(own_words("cannot read the version resource of " + shown(exe) +
                                          ": " + resource.error().text()));
  } else if (!*resource) {
    report.push_back("version resource: none");
    if (*version) {
      findings.failures.push_back(
          own_words(shown(exe) + " has no version resource to agree with --version " + **version));
    }
  } else {
    const std::string file = platform::version_text((*resource)->file);
    const std::string product = platform::version_text((*resource)->product);
    std::string line = "version resource: file version " + file + ", product version " + product;
    if (*version) {
      // is_published_version took it above.
      if (version_resource_agrees(**resource,
                                  *parse_version(**version, kPublishedVersionGrammar))) {
        line += ", agreeing with --version " + **version;
      } else {
        findings.failures.push_back(
            own_words("the version resource does not agree with --version " + **version));
      }
    }
    report.push_back(std::move(line));
  }

  if (!findings.failures.empty()) {
    return unexpected(
        CommandFailure{kExitRefused, std::move(findings.failures), joined_lines(report)});
  }
  return joined_lines(report);
}

}  // namespace korvex::release
