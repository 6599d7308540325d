#include "release/verified_release.hpp"

#include "records/json_decoder.hpp"
#include "release/internal/carried_files.hpp"
#include "release/internal/site_command_support.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"

namespace korvex::release {

RefusalOr<VerifiedRelease> verify_release_files(std::string_view public_jwk,
                                                const std::wstring& envelope_path,
                                                std::string_view job_channel,
                                                const std::optional<std::wstring>& exe) {
  KORVEX_TRY_ASSIGN(const std::string envelope_bytes, read_input(envelope_path));
  KORVEX_TRY_ASSIGN_WITH(const Envelope envelope, decode_record<Envelope>(envelope_bytes),
                         refuse_with(shown(envelope_path) + " is not an update envelope: "));
  KORVEX_TRY_ASSIGN(Manifest manifest, open_release_with_key(envelope, job_channel, public_jwk));
  std::vector<std::string> carried;
  if (exe) {
    KORVEX_TRY(check_staged_executable(*exe, manifest));
    // open_release has read the key from this text.
    KORVEX_TRY_ASSIGN(const PublisherKey key, load_publisher_key_from(public_jwk));
    KORVEX_TRY_ASSIGN(carried, carried_report(*exe, key));
  }
  return VerifiedRelease{std::move(manifest), std::string(json_value_text(envelope_bytes)),
                         std::move(carried)};
}

}  // namespace korvex::release
