// Readable test failures for stage results and records.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <type_traits>

#include "errors/update_error.hpp"
#include "platform/expected.hpp"
#include "records/records.hpp"

namespace korvex {

inline void PrintTo(const UpdateError& error, std::ostream* out) {
  *out << status_code_text(error.code) << ": \"" << error.message << "\"";
}

inline void PrintTo(const Manifest& m, std::ostream* out) {
  *out << "{schema " << m.schema << ", channel \"" << m.channel << "\", platform \"" << m.platform
       << "\", version \"" << m.version << "\", url \"" << m.url << "\", size " << m.size
       << ", sha256 \"" << m.sha256 << "\", published_at \"" << m.published_at << "\"}";
}

// Found through the UpdateError argument of Result<T> and Status.
template <class T>
void PrintTo(const expected<T, UpdateError>& result, std::ostream* out) {
  if (!result) {
    PrintTo(result.error(), out);
  } else if constexpr (std::is_void_v<T>) {
    *out << "success";
  } else {
    *out << "success " << testing::PrintToString(*result);
  }
}

}  // namespace korvex
