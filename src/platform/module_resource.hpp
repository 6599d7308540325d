// A resource of a program or DLL: of one on disk, read as data (the file is mapped, never
// run, and none of the DLLs it needs are loaded), and of the running program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// The bytes of the RT_RCDATA resource `name` of the running program, which stay valid as
// long as the program runs; nothing when it has no such resource.
[[nodiscard]] IoResult<std::optional<std::string_view>> own_data_resource(const wchar_t* name);

}  // namespace korvex::platform
