#include "dialog/error_sentence.hpp"

namespace korvex::dialog {

Text error_sentence(const Refusal& refusal) {
  if (refusal.code) {
    switch (*refusal.code) {
      // The release or its file is not what its publisher signed.
      case StatusCode::invalid_manifest:
      case StatusCode::invalid_key:
      case StatusCode::verification_failed:
      case StatusCode::artifact_mismatch: return Text::error_release;
      case StatusCode::artifact_unavailable: return Text::error_network;
      default: return Text::error_other;
    }
  }
  switch (refusal.kind) {
    // A network that sends every connection to its sign-in page first answers an https
    // request with a certificate that is not the update server's.
    case RefusalKind::secure_channel: return Text::error_captive_portal;
    case RefusalKind::connection:
    case RefusalKind::proxy:
    case RefusalKind::server_answer: return Text::error_network;
    case RefusalKind::local_disk: return Text::error_disk;
    case RefusalKind::unnamed: break;
  }
  return Text::error_other;
}

}  // namespace korvex::dialog
