// What the tool's commands share: paths and lines as they print them, their input and output
// files, and for publish and rollout their numbers on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/refusal.hpp"
#include "platform/output_file.hpp"
#include "release/signing_key.hpp"

namespace korvex::release {

// A path as the tool's lines name it.
[[nodiscard]] std::string shown(const std::wstring& path);

// The bytes of an input file; a file that cannot be read is refused, naming it.
[[nodiscard]] RefusalOr<std::string> read_input(const std::wstring& path);

// The key of a private key file; a file that cannot be read or holds no private key is
// refused, naming it.
[[nodiscard]] RefusalOr<SigningKey> read_private_key(const std::wstring& path);

// Writes `bytes` to the output file `path`; a refusal names the file.
[[nodiscard]] RefusalOr<void> write_output(const std::wstring& path, std::string_view bytes,
                                           platform::Existing existing,
                                           platform::Access access = platform::Access::inherited);

// The lines joined by line feeds, without one at the end.
[[nodiscard]] std::string joined_lines(const std::vector<std::string>& lines);

// A whole number from 0 to `max` in decimal digits alone (at most ten of them).
[[nodiscard]] std::optional<std::uint64_t> whole_number(std::wstring_view text, std::uint64_t max);

}  // namespace korvex::release
