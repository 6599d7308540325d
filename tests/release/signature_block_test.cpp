// Finding the Authenticode signature block of an executable through its PE headers, on
// copies of the test app with crafted certificate tables and on files that are not PE.
#include "release/signature_block.hpp"

#include <functional>
#include <gtest/gtest.h>

#include "platform/error_text.hpp"
#include "support/executable_copies.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::certificate;
using test::CertificateTable;
using test::TempFolder;

// A refusal as the tool prints it: its message alone, as it has no status code.
std::string outcome(const RefusalOr<release::SignatureBlock>& found) {
  if (!found) return found.error().line();
  switch (*found) {
    case release::SignatureBlock::none: return "none";
    case release::SignatureBlock::present: return "present";
  }
  return "?";
}

// A DOS header whose e_lfanew is `pe_offset`, followed by `rest`.
std::string dos_header(std::uint32_t pe_offset, std::string_view rest = {}) {
  std::string bytes(64, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (int i = 0; i < 4; ++i) bytes[60 + i] = static_cast<char>((pe_offset >> (8 * i)) & 0xFF);
  return bytes + std::string(rest);
}

TEST(SignatureBlock, IsFoundThroughTheSecurityDirectoryWithEveryOffsetChecked) {
  const std::string block = certificate(2, "a PKCS #7 SignedData stand-in");
  struct Case {
    const char* name;
    std::function<void(const std::wstring& path)> write;
    std::string outcome;
  };
  const auto with_table = [](CertificateTable table) {
    return [table](const std::wstring& path) {
      test::copy_with_certificate_table(test::test_app(2), path, table);
    };
  };
  const auto with_bytes = [](std::string bytes) {
    return [bytes](const std::wstring& path) { test::write_file(path, bytes); };
  };
  std::string too_long = block;
  too_long[0] = static_cast<char>(block.size() + 8);
  const Case cases[] = {
      {"the_test_app_as_built",
       [](const std::wstring& path) { test::copy_file(test::test_app(2), path); }, "none"},
      {"an_authenticode_block", with_table({block, std::nullopt, std::nullopt}), "present"},
      {"a_block_of_another_certificate_type",
       with_table({certificate(1, "an X.509 stand-in"), std::nullopt, std::nullopt}),
       "the certificate table holds no Authenticode signature (certificate type 1)"},
      {"a_table_past_the_end_of_the_file",
       with_table({block, std::nullopt, static_cast<std::uint32_t>(block.size() + 8)}),
       "the certificate table lies outside the file"},
      {"a_table_at_offset_0", with_table({block, 0u, std::nullopt}),
       "the certificate table lies outside the file"},
      {"a_table_shorter_than_a_certificate_header", with_table({block, std::nullopt, 4u}),
       "the certificate table is too short"},
      {"a_certificate_longer_than_its_table", with_table({too_long, std::nullopt, std::nullopt}),
       "the first certificate does not fit its table"},
      {"shorter_than_a_dos_header", with_bytes("MZ"), "the file is too short for a DOS header"},
      {"no_dos_header", with_bytes(std::string(200, 'Z')), "the file has no DOS header"},
      {"a_pe_header_past_the_end", with_bytes(dos_header(0xFFFFFF00u, std::string(64, '\0'))),
       "the PE header lies outside the file"},
      {"no_pe_signature", with_bytes(dos_header(0, std::string(64, '\0'))),
       "the file has no PE header"},
      {"an_optional_header_past_the_end",
       // SizeOfOptionalHeader 240, and the file ends after the file header.
       with_bytes(dos_header(
           64, std::string("PE\0\0", 4) + std::string(16, '\0') + std::string("\xF0\0\0\0", 4))),
       "the optional header lies outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::wstring path = folder / L"Korvex.exe";
    c.write(path);
    EXPECT_EQ(outcome(release::find_signature_block(path)), c.outcome);
  }
}

TEST(SignatureBlock, AFileThatCannotBeReadGivesTheSystemErrorText) {
  TempFolder folder;
  EXPECT_EQ(outcome(release::find_signature_block(folder / L"missing.exe")),
            platform::system_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace korvex
