// korvex-release check: a release executable's self-test as the updater runs it.
#pragma once

#include <array>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/companion_files.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

inline constexpr std::string_view kCheckHelp =
    R"(Usage: korvex-release check --exe FILE [--version V]
                           [--install-dir DIR] [--with FILE]...

Runs the executable's offline self-test exactly as the updater runs a release it has just
installed: copied as Korvex.exe into a temporary installation folder and started through
that copy's canonical \\?\ path with "--self-test" and a report path in the temporary
folder, the null device as standard input, output and error, no window, and 180 seconds
to finish; the report, the exit code and the file afterwards are judged by the updater's
own health check. The temporary installation folder is removed afterwards. Then reports
whether the file carries an Authenticode signature block (unsigned executables are
blocked or warned about by SmartScreen, Smart App Control and application-control
policies) and what its version resource says.
  --exe FILE          the release executable, such as the new Korvex.exe
  --version V         the release version, three numbers such as 2.4.0, none above 99999
                      and without a '+' sign: the file and product versions of the version
                      resource must both begin with it
  --install-dir DIR   an installation folder whose other files (all but its Korvex.exe,
                      folders included) are copied beside the release first, as the
                      updater will find them
  --with FILE         a file copied beside the release under its own name, such as the
                      korvex-app.dll that a C application loads; may be given again

Standard output carries "ok: ..." for a passed self-test, a "signature: ..." line and a
"version resource: ..." line. Standard error carries one line for each failure: for a
failed self-test the line that the updater prints once it has put the previous version
back, such as "health_failed_rolled_back: The new version failed its health check; the
previous version was restored: Release health check timed out.".
Exit codes: 0 the self-test passed (and, with --version, the version resource agrees);
1 the self-test failed, the version resource is missing or disagrees, or the file could
not be examined; 2 usage error. A missing signature block is reported, not refused.)";

inline constexpr std::array<OptionDefinition, 4> kCheckOptions{
    {{L"exe", true}, {L"version", false}, kInstallDirOption, kWithOption}};

[[nodiscard]] CommandResult check(const Options& options);

}  // namespace korvex::release
