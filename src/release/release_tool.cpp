#include "release/internal/release_tool.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/text.hpp"
#include "release/internal/check_command.hpp"
#include "release/internal/command_failure.hpp"
#include "release/internal/key_command.hpp"
#include "release/internal/keygen_command.hpp"
#include "release/internal/manifest_command.hpp"
#include "release/internal/options.hpp"
#include "release/internal/rotation_command.hpp"
#include "release/internal/sign_command.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/internal/site_commands.hpp"
#include "release/internal/verify_command.hpp"

namespace korvex::release {
namespace {

constexpr std::string_view kToolHelp =
    R"(Usage: korvex-release <command> [options]

The publisher's tool for Korvex-Updater.exe: makes the signing key, describes a release
executable in a manifest, signs the manifest into an update envelope, checks an
envelope with the updater's own verification, and lays out and changes the site from
which applications download releases.

Commands:
  keygen     make a new P-256 key pair (a private and a public key file)
  manifest   measure a release executable and write its manifest
  sign       sign a manifest with the private key and write the update envelope
  verify     say what the updater will say about an envelope and executable
  check      run an executable's self-test as the updater will, and report its
             signature block and version resource
  key        print the fingerprint of the key that an updater or korvex-app.dll
             carries, or of a public key file
  publish    lay out a verified release in a folder for a static host
  rollout    change the share of installations that a published feed offers
  refresh-feeds  sign the feeds' statements again before they expire
  rotation   sign the statement that hands installations from one publisher key
             to a new one, for the release that carries the new key's updater

"korvex-release <command> --help" describes a command and its options.
Exit codes: 0 done, 1 refused or failed (one line on standard error), 2 usage error.)";

struct Command {
  std::wstring_view name;
  std::span<const OptionDefinition> options;
  std::string_view help;
  CommandResult (*run)(const Options&);
};

constexpr std::array<Command, 10> kCommands{{
    {L"keygen", kKeygenOptions, kKeygenHelp, keygen},
    {L"manifest", kManifestOptions, kManifestHelp, manifest},
    {L"sign", kSignOptions, kSignHelp, sign_manifest},
    {L"verify", kVerifyOptions, kVerifyHelp, verify},
    {L"check", kCheckOptions, kCheckHelp, check},
    {L"key", kKeyOptions, kKeyHelp, key_report},
    {L"publish", kPublishOptions, kPublishHelp, publish},
    {L"rollout", kRolloutOptions, kRolloutHelp, rollout},
    {L"refresh-feeds", kRefreshFeedsOptions, kRefreshFeedsHelp, refresh_feeds_command},
    {L"rotation", kRotationOptions, kRotationHelp, rotation},
}};

}  // namespace

int run_release_tool(std::span<const std::wstring> arguments) {
  if (arguments.empty()) {
    platform::print_error_line("korvex-release: missing command (see korvex-release --help)");
    return kExitUsage;
  }
  const std::wstring_view name = arguments.front();
  if (name == L"--help" || name == L"help") {
    platform::print_output_line(kToolHelp);
    return kExitDone;
  }
  const auto command = std::ranges::find(kCommands, name, &Command::name);
  if (command == kCommands.end()) {
    platform::print_error_line("korvex-release: unknown command `" + platform::narrow_lossy(name) +
                               "` (see korvex-release --help)");
    return kExitUsage;
  }

  const std::string prefix = "korvex-release " + platform::narrow_lossy(command->name) + ": ";
  const auto options = parse_options(arguments.subspan(1), command->options);
  if (!options) {
    platform::print_error_line(prefix + options.error().message + " (see korvex-release " +
                               platform::narrow_lossy(command->name) + " --help)");
    return kExitUsage;
  }
  if (options->help) {
    platform::print_output_line(command->help);
    return kExitDone;
  }
  const auto result = command->run(*options);
  if (!result) {
    const CommandFailure& failure = result.error();
    if (!failure.report.empty()) platform::print_output_line(failure.report);
    std::vector<std::string> lines;
    for (const Refusal& refusal : failure.refusals) {
      lines.push_back(refusal.code ? refusal.line() : prefix + refusal.message);
    }
    if (failure.exit_code == kExitUsage) {
      lines.back() += " (see korvex-release " + platform::narrow_lossy(command->name) + " --help)";
    }
    platform::print_error_line(joined_lines(lines));
    return failure.exit_code;
  }
  platform::print_output_line(*result);
  return kExitDone;
}

}  // namespace korvex::release
