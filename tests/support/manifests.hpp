// The one valid manifest of the tests, and the same manifest with another digest. Header
// only, so that the portable tests use it too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "records/records.hpp"

namespace korvex::test {

inline constexpr const char* kReleaseUrl =
    "https://updates.korvex.example/releases/Korvex-1.2.3.exe";
inline constexpr const char* kPublishedAt = "2024-05-01T12:00:00Z";

// A manifest that every rule accepts, of a release of `size` bytes whose SHA-256 is
// `sha256` (lower-case hex): schema 1, channel "stable", platform "windows-x64", version
// "1.2.3", an https URL and a publication time. Tests change members.
[[nodiscard]] inline Manifest valid_manifest(std::uint64_t size, std::string sha256) {
  return Manifest{
      .schema = 1,
      .channel = "stable",
      .platform = "windows-x64",
      .version = "1.2.3",
      .url = kReleaseUrl,
      .size = size,
      .sha256 = std::move(sha256),
      .published_at = kPublishedAt,
  };
}

// The same manifest, but for an executable of another SHA-256: its last hex digit differs.
[[nodiscard]] inline Manifest with_another_digest(Manifest manifest) {
  manifest.sha256.back() = manifest.sha256.back() == '0' ? '1' : '0';
  return manifest;
}

}  // namespace korvex::test
