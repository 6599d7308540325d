// A resource of a program or DLL on disk, read as data: the file is mapped, never run, and
// none of the DLLs it needs are loaded.
#pragma once

#include <optional>
#include <string>

#include "platform/io_error.hpp"

namespace korvex::platform {

// The bytes of the resource of `type` and `name` (each a text or a MAKEINTRESOURCE number)
// of the file at `path`, or nothing when the file has no such resource. A file that is not
// a Windows program or DLL is an error.
[[nodiscard]] IoResult<std::optional<std::string>> read_resource(const std::wstring& path,
                                                                 const wchar_t* type,
                                                                 const wchar_t* name);

// read_resource of an RT_RCDATA resource.
[[nodiscard]] IoResult<std::optional<std::string>> read_data_resource(const std::wstring& path,
                                                                      const wchar_t* name);

}  // namespace korvex::platform
