#include "release/internal/verify_command.hpp"

#include "release/internal/key_command.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/verified_release.hpp"
#include "verify/release_names.hpp"

namespace korvex::release {

CommandResult verify(const Options& options) {
  auto job_channel = text_option(options, L"job-channel");
  if (!job_channel) return usage_error(job_channel.error());
  KORVEX_TRY_ASSIGN(const std::string public_text, verification_key_text(options));
  const std::string channel = job_channel->value_or(std::string(kStableChannel));
  const auto exe = options.value(L"exe");
  KORVEX_TRY_ASSIGN(const VerifiedRelease verified,
                    verify_release_files(public_text, *options.value(L"envelope"), channel, exe));
  const Manifest& checked = verified.manifest;
  std::string report = "ok: release " + checked.version + " (" + checked.channel + ") verified";
  if (exe) report += "; " + shown(*exe) + " is its executable";
  for (const std::string& line : verified.carried) report += "\n" + line;
  return report;
}

}  // namespace korvex::release
