// Whether a file on disk is exactly the release that a verified manifest describes.
#pragma once

#include <string>

#include "errors/update_error.hpp"
#include "platform/files.hpp"
#include "records/records.hpp"

namespace korvex {

// Its refusals with artifact_mismatch, which the kit's download gives in the same words.
inline constexpr const char* kSizeMismatchText =
    "Downloaded executable size does not match the signed release.";
inline constexpr const char* kNotExecutableText = "Downloaded file is not a Windows executable.";
inline constexpr const char* kDigestMismatchText =
    "Downloaded executable SHA-256 does not match the signed release.";

// Compares the file's size with the manifest's, requires the first two bytes M Z, then
// hashes the whole file in reads of 8192 bytes and compares the digest's hex form with
// the manifest's sha256. Failing to open the file, to query its size or to read it for the
// digest gives artifact_unavailable; a wrong size, first two bytes that cannot be read or
// are not M Z, and a wrong digest give artifact_mismatch. The file is only read.
[[nodiscard]] Status check_staged_executable(const std::wstring& path, const Manifest& manifest);

// The SHA-256 hex form of `file` from its current position to its end, read in reads of
// 8192 bytes; a read that returns no bytes ends the file.
[[nodiscard]] platform::IoResult<std::string> read_sha256_hex(HANDLE file);

}  // namespace korvex
