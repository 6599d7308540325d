#include "contract/failure_recurrence.hpp"

#include <array>

#include "contract/contract_names.hpp"
#include "install/restore_previous_version.hpp"
#include "install/run_health_check.hpp"
#include "platform/error_text.hpp"
#include "platform/io_error.hpp"
#include "verify/base64url.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex {
namespace {

using enum MessageRest;
using enum Recurrence;
using enum StatusCode;

constexpr std::string_view kCouldNotReplace = "Could not replace Korvex.exe: ";

// A refusal of the job, the envelope, the manifest, the key or the signature is one of the
// release (or of its job) and comes again; so does a self-test that answered no, and a file
// that is not the release. A read, a start or a wait that failed, a folder or a file that was
// busy, a self-test that did not get to answer: those may pass on the next try.
constexpr auto kShapes = std::to_array<MessageShape>({
    {installed, "", kInstalledMessage, nothing, transient},

    {invalid_job, "", "Beta updates require explicit opt-in.", nothing, lasting},
    {invalid_job, "", "Unsupported update job or parent process.", nothing, lasting},
    {invalid_job, "", "Update paths must be absolute.", nothing, lasting},
    {invalid_job, "", "Job has no parent directory.", nothing, lasting},
    {invalid_job, "", "Result has no parent directory.", nothing, lasting},
    {invalid_job, "", "Result must be update-result.json beside the job.", nothing, lasting},
    {invalid_job, "", "Target must be the installed Korvex.exe.", nothing, lasting},
    {invalid_job, "", "Target is not a regular file.", nothing, lasting},
    {invalid_job, "", "Updater and Korvex.exe must be installed in the same folder.", nothing,
     lasting},
    {invalid_job, "", "Update job and result must be outside the installed executable folder.",
     nothing, lasting},
    {invalid_job, "", "Staged executable path must be absolute.", nothing, lasting},
    {invalid_job, "", "Staged executable is not a regular file.", nothing, lasting},
    {invalid_job, "", "Staged executable must be beside the update job.", nothing, lasting},

    {invalid_manifest, "", "No available release in update envelope.", nothing, lasting},
    {invalid_manifest, "", "Unexpected release signature or manifest size.", nothing, lasting},
    {invalid_manifest, "", "Release channel or platform does not match this updater.", nothing,
     lasting},
    {invalid_manifest, "", "Release version is invalid.", nothing, lasting},
    {invalid_manifest, "", "Release size or SHA-256 is invalid.", nothing, lasting},
    {invalid_manifest, "", "Release URL must use HTTPS.", nothing, lasting},
    {invalid_manifest, "", "Release URL or publication time is invalid.", nothing, lasting},
    {invalid_manifest, "", kInvalidBase64url, nothing, lasting},
    {invalid_manifest, "", kNonCanonicalBase64url, nothing, lasting},
    // The decoder's words on the manifest's JSON.
    {invalid_manifest, "", "", anything, lasting},

    {invalid_key, "", "Unsupported publisher verification key.", nothing, lasting},
    {invalid_key, "", "Incorrect publisher key length.", nothing, lasting},
    {invalid_key, "", kInvalidBase64url, nothing, lasting},
    {invalid_key, "", kNonCanonicalBase64url, nothing, lasting},
    // The decoder's words on the key's JSON.
    {invalid_key, "", "", anything, lasting},

    {verification_failed, "", "Windows cryptography provider failed: ", anything, lasting},
    {verification_failed, "", "Publisher key import failed: ", anything, lasting},
    {verification_failed, "", "Release signature is not valid for this publisher.", nothing,
     lasting},

    // The download could not be opened or read.
    {artifact_unavailable, "", "", anything, transient},

    {artifact_mismatch, "", kSizeMismatchText, nothing, lasting},
    {artifact_mismatch, "", kNotExecutableText, nothing, lasting},
    {artifact_mismatch, "", kDigestMismatchText, nothing, lasting},
    {artifact_mismatch, "", platform::kShortReadText, nothing, lasting},
    {artifact_mismatch, "", "", system_error, transient},

    {parent_wait_failed, "", "Cannot verify parent process exit: ", anything, transient},
    {parent_wait_failed, "", "Could not wait for Korvex to finish closing.", nothing, transient},
    {parent_still_running, "", "Korvex did not finish closing before the update timeout.", nothing,
     transient},

    {install_failed, kCouldNotReplace, "Rollback copy is incomplete.", nothing, transient},
    {install_failed, kCouldNotReplace, "Cannot create rollback copy (", anything, transient},
    {install_failed, kCouldNotReplace, "", anything, transient},
    {install_failed, "", "Cannot stage the update next to Korvex.exe: ", anything, transient},
    {install_failed, "", "Cannot finish staging the update: ", anything, transient},
    // The staged download could not be opened.
    {install_failed, "", "", anything, transient},
    {backup_blocked, "", "Cannot remove previous rollback copy: ", anything, transient},

    {health_failed, "", "", anything, lasting},
    {health_failed_rolled_back, kRestoredText, kHealthCheckTimedOutText, nothing, transient},
    {health_failed_rolled_back, kRestoredText, kCannotStartHealthCheckText, anything, transient},
    {health_failed_rolled_back, kRestoredText, kHealthReportMissingText, anything, transient},
    {health_failed_rolled_back, kRestoredText, kDidNotPassText, nothing, lasting},
    // The file that the self-test ran is not the release.
    {health_failed_rolled_back, kRestoredText, kSizeMismatchText, nothing, lasting},
    {health_failed_rolled_back, kRestoredText, kNotExecutableText, nothing, lasting},
    {health_failed_rolled_back, kRestoredText, kDigestMismatchText, nothing, lasting},
    {health_failed_rolled_back, kRestoredText, platform::kShortReadText, nothing, lasting},
    // Waiting for the self-test or reading its exit code or its file failed.
    {health_failed_rolled_back, kRestoredText, "", system_error, transient},
    // The decoder's words on the self-test's report: it answered, and will again.
    {health_failed_rolled_back, kRestoredText, "", anything, lasting},
    {rollback_failed, "",
     "The new version failed its health check; the previous version remains at ", anything,
     lasting},
});

bool rest_fits(MessageRest rest, std::string_view text) {
  switch (rest) {
    case nothing: return text.empty();
    case anything: return true;
    case system_error: return platform::is_system_error_text(text);
  }
  return false;
}

bool fits(const MessageShape& shape, const UpdateError& error) {
  std::string_view message = error.message;
  if (shape.code != error.code || !message.starts_with(shape.context)) return false;
  message.remove_prefix(shape.context.size());
  if (!message.starts_with(shape.text)) return false;
  message.remove_prefix(shape.text.size());
  return rest_fits(shape.rest, message);
}

// For a message that fits no row: what the code says where it alone decides, and for the
// codes whose messages tell the cases apart, the reading that keeps the kit trying where
// nothing says that the release itself is at fault.
Recurrence recurrence_of_code(StatusCode code) {
  switch (code) {
    case invalid_job:
    case invalid_manifest:
    case invalid_key:
    case verification_failed:
    case health_failed:
    case health_failed_rolled_back:
    case rollback_failed: return lasting;
    case installed:
    case artifact_unavailable:
    case artifact_mismatch:
    case parent_wait_failed:
    case parent_still_running:
    case install_failed:
    case backup_blocked: return transient;
  }
  return transient;
}

}  // namespace

std::span<const MessageShape> updater_message_shapes() { return kShapes; }

const MessageShape* message_shape(const UpdateError& error) {
  for (const MessageShape& shape : kShapes) {
    if (fits(shape, error)) return &shape;
  }
  return nullptr;
}

Recurrence recurrence_of(const UpdateError& error) {
  const MessageShape* shape = message_shape(error);
  return shape != nullptr ? shape->recurrence : recurrence_of_code(error.code);
}

}  // namespace korvex
