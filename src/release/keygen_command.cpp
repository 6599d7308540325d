#include "release/internal/keygen_command.hpp"

#include "platform/ascii.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/signing_key.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex::release {

namespace {

// Two names that can only be told apart by the case of their ASCII letters name one file.
bool same_path_text(std::wstring_view a, std::wstring_view b) {
  return platform::equal_ignoring_ascii_case(a, b);
}

}  // namespace

CommandResult keygen(const Options& options) {
  const std::wstring private_path = *options.value(L"private");
  const std::wstring public_path = *options.value(L"public");
  if (same_path_text(private_path, public_path)) {
    return usage_error(own_words("--private and --public must name two files"));
  }
  for (const std::wstring* path : {&private_path, &public_path}) {
    if (platform::exists(*path)) {
      return refuse(shown(*path) + " already exists; keygen never replaces a key file");
    }
  }

  KORVEX_TRY_ASSIGN_WITH(const SigningKey key, generate_signing_key(),
                         refuse_with("cannot make a key pair: "));
  // The new pair goes through the same text and checks that the updater and sign use.
  const auto reread = load_signing_key(key.private_jwk());
  const auto probe = platform::bytes_of("korvex-release keygen");
  const auto signature = sign_bytes(key, probe);
  const auto loaded = load_publisher_key_from(key.public_jwk());
  if (!reread || !signature || !loaded ||
      !verify_release_signature(probe, *signature, *loaded).has_value()) {
    return refuse("the new key pair does not verify; nothing was written");
  }

  // Only the user who makes the private key (and SYSTEM) may open it, whatever its folder
  // allows.
  KORVEX_TRY(write_output(private_path, key.private_jwk() + "\n", platform::Existing::refuse,
                          platform::Access::owner_only));
  if (auto written = write_output(public_path, key.public_jwk() + "\n", platform::Existing::refuse);
      !written) {
    // A private key without its public half is of no use: take it back.
    (void)platform::delete_file(private_path);
    return unexpected(written.error());
  }
  return "wrote the public key to " + shown(public_path) + " and the private key to " +
         shown(private_path) + " (keep it secret)";
}

}  // namespace korvex::release
