# Shared by scripts/test, scripts/demo, scripts/bench, scripts/fuzz and scripts/sdk.

# Installs the named packages with apt-get, as root; nothing when none is named.
install_missing() {
  if [ $# -eq 0 ]; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: $* (run as root to install them)" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "$@"
}

install_prerequisites() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  command -v g++ >/dev/null || missing+=(g++)
  [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  command -v clang++-16 >/dev/null || missing+=(clang-16)
  # The windows-clang build links with LLD 16 (cmake/clang-mingw-w64-x86_64.cmake).
  command -v ld.lld-16 >/dev/null || missing+=(lld-16)
  command -v clang-format-16 >/dev/null || missing+=(clang-format-16)
  # The MSVC-target consumer of the SDK tests is linked by lld-link.
  command -v lld-link >/dev/null || missing+=(lld)
  command -v python3 >/dev/null || missing+=(python3)
  # The network tests' servers on the loopback, their certificates, and the benchmark's
  # reference client.
  [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
  command -v tinyproxy >/dev/null || [ -x /usr/sbin/tinyproxy ] || missing+=(tinyproxy)
  command -v openssl >/dev/null || missing+=(openssl)
  command -v curl >/dev/null || missing+=(curl)
  # The update dialog's window tests: an X display of their own, and its screenshots.
  command -v Xvfb >/dev/null || missing+=(xvfb)
  command -v xwd >/dev/null || missing+=(x11-apps)
  command -v convert >/dev/null || missing+=(imagemagick)
  install_missing "${missing[@]}" "$@"
}

# Whether the desktop of the prefix $1 runs.
desktop_running() {
  local pid
  for pid in $(pgrep -f 'explorer.exe /desktop' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$1" && return 0
  done
  return 1
}

# Starts a persistent wineserver for a build dir's private prefix, Wine's own services and
# the desktop with it. Otherwise the first test processes start them, the services inherit
# those tests' output pipes and hold them open, and ctest waits on those tests until they
# time out. The desktop (explorer.exe) is started by the first window, even a message-only
# one, and lives until a second after the last window of any process: it is kept for the run.
start_wineserver() {
  local build=$1 prefix
  # Makes the prefix once. The server that this starts ends soon after it, and a persistent
  # one can only start once it has (a persistent one already there stays).
  "$build/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
  prefix="$(cd "$build/wine-prefix" && pwd)"
  WINEPREFIX="$prefix" timeout 30 /usr/lib/wine/wineserver -w 2>/dev/null || true
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -p 2>/dev/null || true
  "$build/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The desktop that the boot may have started ends a second after the boot's last window;
  # then one is started that holds no test's pipes.
  for _ in $(seq 50); do desktop_running "$prefix" || break; sleep 0.2; done
  ("$build/wine-run" explorer /desktop </dev/null >/dev/null 2>&1 &)
  for _ in $(seq 50); do desktop_running "$prefix" && break; sleep 0.2; done
  sleep 1  # its desktop window
}

# Ends the wineserver of a build dir's private prefix.
stop_wineserver() {
  local prefix="$1/wine-prefix"
  if [ -d "$prefix" ]; then WINEPREFIX="$(cd "$prefix" && pwd)" /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
}

# What scripts/sdk needs: CMake, Ninja, the mingw-w64 cross compiler, Wine and Python (which
# packs the archive).
install_sdk_prerequisites() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  command -v python3 >/dev/null || missing+=(python3)
  # The cross build runs korvex-set-load-config on each shipped file after its link.
  [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  install_missing "${missing[@]}"
}

# What scripts/fuzz needs: CMake, Ninja, Clang 16 with its libFuzzer runtime, and
# libstdc++'s headers (through g++).
install_fuzz_prerequisites() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  command -v clang++-16 >/dev/null || missing+=(clang-16)
  if ! command -v clang-16 >/dev/null ||
      [ ! -f "$(clang-16 -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
    missing+=(libclang-rt-16-dev)
  fi
  install_missing "${missing[@]}"
}
