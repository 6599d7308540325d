// An installation folder that the user who runs the application cannot write to, as a
// per-machine installation is for a standard user: the updater fails with install_failed
// and changes nothing, and the kit refuses before anything is written.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>
#include <vector>

#include "platform/unique_handle.hpp"
#include "support/kit_installation.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::current_user_sid;
using test::utf8;

// Denies this user the creation of files and folders directly in `folder`, with full
// access otherwise, and puts the folder's access list back when it goes. Where that does
// not keep a new file out (Wine maps an access list onto the Linux mode bits, which do not
// stop root), the folder's read-only attribute is tried as well; refusal() then says why
// neither could.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::wstring folder) : folder_(std::move(folder)) {
    DWORD size = 0;
    GetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    previous_.resize(size);
    saved_ = size != 0 && GetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION,
                                           previous_.data(), size, &size);
    const std::wstring sid = current_user_sid();
    EXPECT_FALSE(sid.empty());
    // 0x6: FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY, on the folder alone.
    const std::wstring sddl =
        L"D:P(D;;0x6;;;" + sid + L")(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const platform::unique_local_memory owned(descriptor);
    EXPECT_TRUE(SetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION, descriptor));
    if (keeps_files_out()) return;
    if (!test::running_under_wine()) {
      refusal_ = "the access list did not keep a new file out";
      return;
    }
    attributes_ = GetFileAttributesW(folder_.c_str());
    SetFileAttributesW(folder_.c_str(), attributes_ | FILE_ATTRIBUTE_READONLY);
    if (keeps_files_out()) return;
    refusal_ =
        "Wine maps an access list onto the Linux mode bits and keeps a folder's read-only "
        "attribute apart from them, and neither stops the root user that runs the tests here";
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  ~UnwritableFolder() {
    if (attributes_ != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(folder_.c_str(), attributes_);
    if (saved_) SetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION, previous_.data());
  }

  [[nodiscard]] const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  bool keeps_files_out() const {
    const std::wstring probe = folder_ + L"\\probe-of-the-test";
    const platform::unique_file file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return !file && GetLastError() == ERROR_ACCESS_DENIED;
  }

  std::wstring folder_;
  std::vector<unsigned char> previous_;
  bool saved_ = false;
  DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
  std::optional<std::string> refusal_;
};

TEST(InstallationRights, TheKitRefusesAFolderThisUserCannotWriteBeforeWritingAnything) {
  test::KitInstallation installation;
  const UnwritableFolder unwritable(installation.install_folder);
  if (unwritable.refusal()) GTEST_SKIP() << *unwritable.refusal();
  const auto before = installation.contents();
  const auto handed = installation.hand_over(installation.request());
  ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
  EXPECT_EQ(handed.error().line(),
            "The installation folder " + utf8(installation.install_folder) +
                " cannot be written by this user (" + test::os_text(ERROR_ACCESS_DENIED) +
                "), so Korvex-Updater.exe could not replace Korvex.exe there. Install Korvex per "
                "user (in %LOCALAPPDATA%\\Programs\\Korvex), or hand over from an elevated "
                "process.");
  EXPECT_EQ(installation.contents(), before) << "the refused hand-over changed a folder";
}

TEST(InstallationRights, TheUpdaterFailsWithInstallFailedAndChangesNothing) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  test::Installation installation;
  test::TempFolder temporary;
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  const auto job = installation.lay_out_release(1, 2);
  const auto installed_before = test::folder_contents(installation.install_folder);
  const UnwritableFolder unwritable(installation.install_folder);
  if (unwritable.refusal()) GTEST_SKIP() << *unwritable.refusal();

  const auto run = installation.run_job(job, options);
  const std::string message =
      "Cannot stage the update next to Korvex.exe: " + test::os_text(ERROR_ACCESS_DENIED);
  EXPECT_EQ(run.standard_error, "install_failed: " + message + "\n");
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(installation.result(), test::failure_result("install_failed", message));
  EXPECT_EQ(test::folder_contents(installation.install_folder), installed_before);
}

// Sets the access list of a file or folder from SDDL text, and puts the previous one back
// when it goes.
class ScopedAccessList {
 public:
  ScopedAccessList(std::wstring path, const std::wstring& sddl) : path_(std::move(path)) {
    DWORD size = 0;
    GetFileSecurityW(path_.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    previous_.resize(size);
    saved_ = size != 0 && GetFileSecurityW(path_.c_str(), DACL_SECURITY_INFORMATION,
                                           previous_.data(), size, &size);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const platform::unique_local_memory owned(descriptor);
    EXPECT_TRUE(SetFileSecurityW(path_.c_str(), DACL_SECURITY_INFORMATION, descriptor));
  }
  ScopedAccessList(const ScopedAccessList&) = delete;
  ScopedAccessList& operator=(const ScopedAccessList&) = delete;
  ~ScopedAccessList() {
    if (saved_) SetFileSecurityW(path_.c_str(), DACL_SECURITY_INFORMATION, previous_.data());
  }

 private:
  std::wstring path_;
  std::vector<unsigned char> previous_;
  bool saved_ = false;
};

// A folder where this user may add files but not delete others', and a Korvex.exe that
// this user may not delete: the probe passes, since its own access list lets it be
// deleted, but the updater could not replace Korvex.exe, and the kit says so.
TEST(InstallationRights, TheKitRefusesAKorvexExeThisUserCannotReplace) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine maps access lists onto the Linux mode bits, which do not stop the "
                    "root user that runs the tests here, and shows no access list back";
  }
  test::KitInstallation installation;
  const std::wstring sid = current_user_sid();
  ASSERT_FALSE(sid.empty());
  // SetFileSecurityW passes nothing on: Korvex.exe keeps the list set here.
  const ScopedAccessList file(installation.target,
                              L"D:P(D;;SD;;;" + sid + L")(A;;FA;;;" + sid + L")(A;;FA;;;SY)");
  // 0x40: FILE_DELETE_CHILD, on the folder alone.
  const ScopedAccessList folder(
      installation.install_folder,
      L"D:P(D;;0x40;;;" + sid + L")(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)");
  const platform::unique_file deletable(CreateFileW(
      installation.target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, 0, nullptr));
  if (deletable) GTEST_SKIP() << "this user may delete Korvex.exe whatever its access list says";
  const auto before = installation.contents();
  const auto handed = installation.hand_over(installation.request());
  ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
  EXPECT_EQ(handed.error().line(),
            "Korvex.exe in " + utf8(installation.install_folder) +
                " cannot be replaced by this "
                "user (" +
                test::os_text(ERROR_ACCESS_DENIED) +
                "), so Korvex-Updater.exe could not replace it there. Install Korvex per user "
                "(in %LOCALAPPDATA%\\Programs\\Korvex), or hand over from an elevated process.");
  EXPECT_EQ(installation.contents(), before) << "the refused hand-over changed a folder";
}

// A read-only Korvex.exe is refused by the updater's rename after its 30 s of retries; the
// kit says so at once. Wine keeps the attribute, so this runs everywhere.
TEST(InstallationRights, TheKitRefusesAReadOnlyKorvexExe) {
  test::KitInstallation installation;
  ASSERT_TRUE(SetFileAttributesW(installation.target.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto before = installation.contents();
  const auto handed = installation.hand_over(installation.request());
  ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
  EXPECT_EQ(handed.error().line(), "Korvex.exe in " + utf8(installation.install_folder) +
                                       " is read-only, so Korvex-Updater.exe could not replace "
                                       "it. Clear its read-only attribute.");
  EXPECT_EQ(installation.contents(), before) << "the refused hand-over changed a folder";
}

}  // namespace
}  // namespace korvex
