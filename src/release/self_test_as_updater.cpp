#include "release/internal/self_test_as_updater.hpp"

#include "install/install_limits.hpp"
#include "install/restore_previous_version.hpp"
#include "install/run_health_check.hpp"
#include "platform/working_folder.hpp"
#include "release/internal/command_failure.hpp"
#include "release/internal/temporary_installation.hpp"

namespace korvex::release {

SelfTestFindings self_test_as_updater(const std::wstring& exe, const Manifest& manifest,
                                      const CompanionFiles& companions) {
  SelfTestFindings findings;
  TemporaryInstallation installation;
  if (auto installed = installation.install(exe); !installed) {
    findings.failures.push_back(std::move(installed).error());
  } else if (auto copied = copy_companion_files(companions, installation.folder()); !copied) {
    findings.failures.push_back(std::move(copied).error());
  } else if (auto inside = platform::ScopedWorkingFolder::enter(installation.folder()); !inside) {
    // The self-test inherits the working folder, where Windows looks for DLLs too: from the
    // caller's folder a DLL that lies there would pass a release whose installation lacks
    // it, and the verdict would depend on where the tool was started.
    findings.failures.push_back(own_words(
        "cannot run the self-test from the temporary installation: " + inside.error().text()));
  } else {
    const auto run = run_health_check_observed(
        installation.target(), manifest, kInstallLimits.health_timeout, kInstallLimits.health_poll);
    findings.passed = run.verdict.has_value();
    if (!run.verdict) {
      findings.failures.emplace_back(restored_after(run.verdict.error().message));
      // The updater's line says only that no report came; the loader's code says why.
      if (const auto cause = run.exit_code ? exit_code_cause(*run.exit_code) : std::nullopt) {
        findings.failures.push_back(own_words(*cause));
      }
    }
  }
  // As long as renames in an installation folder are retried: the self-test's processes
  // have been ended, but may take a moment to let go of their files.
  if (auto removed = installation.remove(kInstallLimits.rename); !removed) {
    findings.failures.push_back(std::move(removed).error());
  }
  return findings;
}

}  // namespace korvex::release
