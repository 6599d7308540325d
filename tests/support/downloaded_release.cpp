#include "support/downloaded_release.hpp"

#include <gtest/gtest.h>

namespace korvex::test {

std::string signed_envelope_for(const std::wstring& executable, std::string_view version,
                                std::string_view channel, const SigningKey* key) {
  const auto bytes = read_file(executable);
  EXPECT_TRUE(bytes.has_value()) << "cannot read " << utf8(executable);
  const auto development = key == nullptr ? development_signing_key() : std::nullopt;
  const SigningKey* signer = key != nullptr ? key : development ? &*development : nullptr;
  EXPECT_NE(signer, nullptr) << "no key to sign with";
  if (!bytes || signer == nullptr) return {};
  const std::string manifest = release_manifest_text(*bytes)
                                   .set_string("version", version)
                                   .set_string("channel", channel)
                                   .text();
  return envelope_json(signed_envelope(manifest, *signer));
}

}  // namespace korvex::test
