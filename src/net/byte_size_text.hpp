// Sizes as the kit's messages show them to people.
#pragma once

#include <cstdint>
#include <string>

namespace korvex::net {

// "512 bytes", "12.5 KiB", "4.2 MiB", "1.5 GiB": one decimal, rounded down, so that a
// download one byte short of its end never reads as complete.
[[nodiscard]] std::string byte_size_text(std::uint64_t bytes);

}  // namespace korvex::net
