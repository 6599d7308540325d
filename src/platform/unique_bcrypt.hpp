// Owning handles of the Windows cryptography API (CNG): an algorithm provider and a key.
// Apart from the other handles so that only the code that uses CNG includes bcrypt.h.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include "platform/unique_handle.hpp"

namespace korvex::platform {

struct BcryptAlgorithmTraits {
  using pointer = BCRYPT_ALG_HANDLE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};

struct BcryptKeyTraits {
  using pointer = BCRYPT_KEY_HANDLE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { BCryptDestroyKey(h); }
};

using unique_bcrypt_algorithm = UniqueHandle<BcryptAlgorithmTraits>;
using unique_bcrypt_key = UniqueHandle<BcryptKeyTraits>;

}  // namespace korvex::platform
