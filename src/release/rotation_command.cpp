#include "release/internal/rotation_command.hpp"

#include <string>

#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "records/key_rotation.hpp"
#include "release/internal/command_failure.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/signing_key.hpp"
#include "verify/base64url.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/key_rotation_proof.hpp"

namespace korvex::release {

CommandResult rotation(const Options& options) {
  const std::wstring from_path = *options.value(L"from");
  const std::wstring to_path = *options.value(L"to");
  KORVEX_TRY_ASSIGN(const std::string from_text, read_input(from_path));
  // A private key file holds the public key too; its "d" is not read.
  const auto old_key = load_publisher_key_from(from_text);
  if (!old_key)
    return refuse(shown(from_path) + " is not a public key: " + old_key.error().message);
  KORVEX_TRY_ASSIGN(const SigningKey new_key, read_private_key(to_path));

  const KeyFingerprint from = key_fingerprint(*old_key);
  const KeyFingerprint to = key_fingerprint(new_key.public_key());
  if (from == to)
    return refuse("--from and --to hold one key " + to.short_text() + ": nothing rotates");
  if (to.development_key) {
    return refuse(
        "the new key is the development key, whose private half is published: "
        "anyone could sign releases for the installations handed to it");
  }
  const auto signature =
      sign_bytes(new_key, platform::bytes_of(key_rotation_signed_text(from.sha256, to.sha256)));
  if (!signature) return refuse("cannot sign the statement: " + signature.error().message);
  const std::string text = render_key_rotation(
      {kKeyRotationSchema, from.sha256, to.sha256, encode_base64url(*signature)});
  // What the kit will check, checked once before the statement exists.
  if (auto proven = prove_key_rotation(text, *old_key, new_key.public_key()); !proven) {
    return unexpected(CommandFailure(std::move(proven.error())));
  }
  const std::wstring out = *options.value(L"out");
  KORVEX_TRY(write_output(out, text, platform::Existing::replace));
  return "wrote " + shown(out) + ": key rotation from " + from.described() + " to " +
         to.described() + ", signed with the new key";
}

}  // namespace korvex::release
