// The named RCDATA resources of a program: of the running one, and of an executable on
// disk that is only read, never run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.hpp"

namespace korvex::platform {

// The bytes of the RCDATA resource `name` of the running program, which stay valid as
// long as the program runs; none when it has no such resource.
[[nodiscard]] IoResult<std::optional<std::string_view>> own_resource(const std::wstring& name);

// The bytes of the RCDATA resource `name` of the executable or DLL at `path`, loaded as an
// image resource file with LoadLibraryExW: nothing of it runs. None when it has no such
// resource.
[[nodiscard]] IoResult<std::optional<std::string>> file_resource(const std::wstring& path,
                                                                 const std::wstring& name);

}  // namespace korvex::platform
