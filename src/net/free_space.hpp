// Whether a download fits on the disk that will hold it.
#pragma once

#include <cstdint>
#include <string>

#include "errors/refusal.hpp"

namespace korvex::net {

// "Not enough free space in {folder}: 60.0 MiB needed, 12.3 MiB free."
[[nodiscard]] Refusal free_space_refusal(const std::wstring& folder, std::uint64_t needed,
                                         std::uint64_t free);

// Refuses when the space free to this user in `folder` is below `needed`.
[[nodiscard]] RefusalOr<void> check_free_space(const std::wstring& folder, std::uint64_t needed);

}  // namespace korvex::net
