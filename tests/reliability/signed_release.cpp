#include "reliability/signed_release.hpp"

#include <gtest/gtest.h>

#include "verify/base64url.hpp"
#include "verify/publisher_key.hpp"

namespace korvex::test {

Envelope SignedRelease::envelope() const {
  return Envelope{"available", encode_base64url(bytes_of(payload)), encode_base64url(signature)};
}

SignedRelease sign_release(const std::wstring& executable, std::string_view version) {
  const auto bytes = read_file(executable);
  const auto key = development_signing_key();
  EXPECT_TRUE(bytes.has_value()) << "cannot read " << utf8(executable);
  if (!bytes || !key) return {};
  SignedRelease release;
  release.payload = release_manifest_text(*bytes).set_string("version", version).text();
  release.signature = sign(*key, bytes_of(release.payload));
  return release;
}

JobText job_for(const Installation& installation, const SignedRelease& release) {
  return installation.job().set("envelope", envelope_json(release.envelope()));
}

bool built_with_development_key() {
  const auto key = development_signing_key();
  const auto built_in = load_publisher_key();
  return key && built_in && *built_in == key->public_key();
}

}  // namespace korvex::test
