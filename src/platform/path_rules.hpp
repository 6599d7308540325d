// Windows path rules on path text alone: absolute paths, components, parent folder,
// file name, equality and extension replacement. Nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvex::platform {

// A path with a prefix and a root: "C:\...", a UNC path, or a \\?\ or \\.\ path.
[[nodiscard]] bool is_absolute(std::wstring_view path);

// The path without its last component; none for a bare root or an empty path.
[[nodiscard]] std::optional<std::wstring> parent_folder(std::wstring_view path);

// The last component when it is a normal name; none for a root or "..".
[[nodiscard]] std::optional<std::wstring> file_name(std::wstring_view path);

// Component by component; repeated separators and "." do not count, the drive letter
// compares without regard to case, everything else byte for byte.
[[nodiscard]] bool paths_equal(std::wstring_view a, std::wstring_view b);

// `folder` joined with `name` by one separator.
[[nodiscard]] std::wstring join_path(std::wstring_view folder, std::wstring_view name);

// Replaces the file name's extension (the part after its last full stop, when that is
// not the first character), or appends one: "Korvex.exe" with "exe.rollback" gives
// "Korvex.exe.rollback".
[[nodiscard]] std::wstring replace_extension(std::wstring_view path, std::wstring_view extension);

}  // namespace korvex::platform
