// The publisher key that a program or DLL of this project carries as a named resource
// beside its compiled-in copy, so that it can be read without running the file: the kit
// reads the installed updater's, korvex-release key reads any.
#pragma once

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "verify/publisher_key.hpp"

namespace korvex {

// The RT_RCDATA resource holding the key file's bytes, as KORVEX_PUBLISHER_JWK named it.
inline constexpr const wchar_t* kPublisherKeyResourceName = L"KORVEX_PUBLISHER_JWK";

// The text of that resource in the file at `path`, byte for byte the key file; nothing when
// the file carries no such resource. The refusal is a line, without a status code, that
// names what failed.
[[nodiscard]] RefusalOr<std::optional<std::string>> executable_publisher_jwk(
    const std::wstring& path);

// The key text that a program which links src/verify holds compiled in, after the marker
// "korvex-publisher-jwk:", for a program without the resource, such as an application on
// the static kit; nothing when the file holds no such text that decodes as a key. Two
// different keys in one file are an error.
[[nodiscard]] RefusalOr<std::optional<std::string>> compiled_in_publisher_jwk(
    const std::wstring& path);

// The key in the resource of the file at `path`, decoded as the updater decodes its own;
// nothing when the file carries no such resource (a file built without one). The refusal
// is a line, without a status code, that names what failed.
[[nodiscard]] RefusalOr<std::optional<PublisherKey>> executable_publisher_key(
    const std::wstring& path);

// The key that the file at `path` is built with: the key of its resource, or else the one
// compiled into it (compiled_in_publisher_jwk); nothing when it holds neither.
[[nodiscard]] RefusalOr<std::optional<PublisherKey>> built_in_publisher_key(
    const std::wstring& path);

}  // namespace korvex
