// The records read from JSON: the update job with its envelope, the release manifest,
// the publisher key and the update result as the application reads it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// The release channels. A job that names none follows stable.
inline constexpr std::string_view kStableChannel = "stable";
inline constexpr std::string_view kBetaChannel = "beta";

struct Envelope {
  std::string status;
  std::string payload;
  std::string signature;

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Paths are kept as the UTF-8 text of the JSON string.
struct Job {
  std::uint32_t schema = 0;
  std::string channel{kStableChannel};
  std::uint32_t parent_pid = 0;
  std::string target_exe;
  std::string staged_exe;
  Envelope envelope;
  std::string result_path;
  bool relaunch = false;

  friend bool operator==(const Job&, const Job&) = default;
};

// Every member has an initializer, so that a designated initializer may name only some.
struct Manifest {
  std::uint32_t schema = 0;
  std::string channel{};
  std::string platform{};
  std::string version{};
  std::string url{};
  std::uint64_t size = 0;
  std::string sha256{};
  std::string published_at{};

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct PublicJwk {
  std::string kty;
  std::string crv;
  std::string x;
  std::string y;

  friend bool operator==(const PublicJwk&, const PublicJwk&) = default;
};

// The publisher's private key as korvex-release keygen writes it: the public members and
// the private scalar "d" (a string, or null where a file lacks it).
struct PrivateJwk {
  std::string kty;
  std::string crv;
  std::string x;
  std::string y;
  std::optional<std::string> d;

  friend bool operator==(const PrivateJwk&, const PrivateJwk&) = default;
};

// update-result.json: exactly the four members that the updater writes; `version` is a
// string or null.
struct UpdateResult {
  bool ok = false;
  std::string code;
  std::string message;
  std::optional<std::string> version;

  friend bool operator==(const UpdateResult&, const UpdateResult&) = default;
};

}  // namespace korvex
