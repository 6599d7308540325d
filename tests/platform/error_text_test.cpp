#include "platform/error_text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/io_error.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {
namespace {

std::string format_message_of(DWORD code) {
  unique_local_string buffer;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  return narrow_lossy(std::wstring_view(buffer.get(), n));
}

TEST(SystemErrorText, IsTheSystemMessageTrimmedWithTheNumber) {
  for (DWORD code : {2u, 5u, 32u, 80u}) {
    const std::string text = system_error_text(code);
    std::string expected = format_message_of(code);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r' ||
                                 expected.back() == ' ' || expected.back() == '\t')) {
      expected.pop_back();
    }
    ASSERT_FALSE(expected.empty()) << code;
    EXPECT_EQ(text, expected + " (os error " + std::to_string(code) + ")");
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
}

TEST(SystemErrorText, WithoutASystemMessageNamesFormatMessagesError) {
  // 0x2F0000 is far outside the system message table.
  const std::string text = system_error_text(0x2F0000);
  EXPECT_EQ(text.rfind("OS Error 3080192 (FormatMessageW() returned error ", 0), 0u) << text;
  EXPECT_EQ(text.back(), ')');
}

TEST(IoErrorText, FileLayerErrorsAreTheirTextAlone) {
  EXPECT_EQ(IoError::short_read().text(), "failed to fill whole buffer");
  EXPECT_EQ(IoError::short_write().text(), "failed to write whole buffer");
  EXPECT_EQ(IoError::os(2).text(), system_error_text(2));
}

}  // namespace
}  // namespace korvex::platform
