// WinHTTP's session, connection and request handles, each closed with WinHttpCloseHandle.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "platform/unique_handle.hpp"

namespace korvex::net {

struct InternetHandleTraits {
  using pointer = HINTERNET;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { WinHttpCloseHandle(h); }
};

using unique_internet = platform::UniqueHandle<InternetHandleTraits>;

}  // namespace korvex::net
