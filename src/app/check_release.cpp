#include "app/check_release.hpp"

#include "app/internal/inputs.hpp"
#include "app/internal/release_checks.hpp"
#include "platform/path_rules.hpp"
#include "records/json_decoder.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"
#include "run/job.hpp"

namespace korvex::app {

KitResult<Envelope> decode_envelope(std::string_view text) {
  auto envelope = decode_record<Envelope>(text);
  if (!envelope) return kit_failure("Invalid update envelope: " + envelope.error().text());
  return std::move(*envelope);
}

KitResult<Manifest> verify_release(const Envelope& envelope, std::string_view channel,
                                   const std::wstring& download) {
  auto manifest = open_release(envelope, channel);
  if (!manifest) return refused_as_updater(std::move(manifest.error()));
  if (auto matched = check_staged_executable(download, *manifest); !matched) {
    return refused_as_updater(std::move(matched.error()));
  }
  return std::move(*manifest);
}

KitResult<Manifest> check_release(const ReleaseCheck& release) {
  auto envelope = decode_envelope(release.envelope_text);
  if (!envelope) return unexpected(envelope.error());
  auto channel = text_input("The channel", release.channel);
  if (!channel) return unexpected(channel.error());
  auto download = path_input("The downloaded executable's path", release.downloaded_exe);
  if (!download) return unexpected(download.error());
  if (!platform::is_absolute(*download)) {
    return refused_as_updater({StatusCode::invalid_job, std::string(kStagedExeNotAbsolute)});
  }
  return verify_release(*envelope, release.channel, *download);
}

}  // namespace korvex::app
