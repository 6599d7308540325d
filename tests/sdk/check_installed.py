"""Checks of what `cmake --install` laid out, read from the files themselves.

  check_installed.py prefix PREFIX
      The prefix holds exactly the consumer's files: the three programs, the kit's public
      headers (tests/consumer compiles each of them alone from include/), the layer
      archives, the DLL's import libraries and .def, and the package files; no test,
      benchmark or fuzzer, and no header outside include/korvex/.
  check_installed.py import-library LIB DEF DLL HEADER NM OBJDUMP
      The MSVC import library names korvex-app.dll and has, for every function that
      korvex_app.h declares, both its __imp_ pointer and its thunk, and nothing else; the
      .def and the DLL's own export table list the same functions.
"""
import os
import re
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def installed_files(prefix):
    found = set()
    for folder, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), prefix).replace(os.sep, "/"))
    return found


def check_prefix(prefix):
    files = installed_files(prefix)
    expected_exact = {
        "bin/Korvex-Updater.exe", "bin/korvex-release.exe", "bin/korvex-app.dll",
        "lib/libkorvex-app.dll.a", "lib/korvex-app.lib", "lib/korvex-app.def",
        "lib/cmake/Korvex/KorvexConfig.cmake", "lib/cmake/Korvex/KorvexConfigVersion.cmake",
        "lib/cmake/Korvex/KorvexTargets.cmake", "lib/cmake/Korvex/korvex_embed_updater.cmake",
        "include/korvex/kit.hpp", "include/korvex/korvex_app.h",
    }
    missing = expected_exact - files
    if missing:
        fail("not installed: " + ", ".join(sorted(missing)))
    allowed = [
        r"lib/cmake/Korvex/KorvexTargets-[a-z]+\.cmake",
        r"lib/cmake/Korvex/korvex_add_version_resource\.cmake",
        r"lib/cmake/Korvex/korvex_version_resource\.(rc|manifest)\.in",
        r"lib/libkorvex_[a-z]+\.a",
        r"include/korvex/[a-z]+/[a-z_]+\.hpp",
    ]
    unexpected = sorted(f for f in files - expected_exact
                        if not any(re.fullmatch(pattern, f) for pattern in allowed))
    if unexpected:
        fail("installed beyond what a consumer needs: " + ", ".join(unexpected))
    if not any(f == "lib/libkorvex_app.a" for f in files):
        fail("the kit's own archive lib/libkorvex_app.a is not installed")
    # Each installed header is the tree's header with its includes named from <korvex/...>.
    for name in sorted(f for f in files if f.startswith("include/")):
        text = open(os.path.join(prefix, name), encoding="utf-8").read()
        quoted = re.findall(r'#include "([^"]+)"', text)
        if quoted:
            fail(f"{name} still includes {quoted} from the kit's source tree")
        for included in re.findall(r"#include <korvex/([^>]+)>", text):
            if "include/korvex/" + included not in files:
                fail(f"{name} includes <korvex/{included}>, which is not installed")
    print(f"ok: {len(files)} files, each one a consumer needs")


def tool_output(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def check_import_library(lib, def_file, dll, header, nm, objdump):
    declared = set(re.findall(r"KORVEX_APP_API\s+[^;(]*?\b(korvex_\w+)\s*\(",
                              open(header, encoding="utf-8").read()))
    if len(declared) < 10:
        fail(f"only {len(declared)} functions found in {header}")
    in_def = set(re.findall(r"^\s+(korvex_\w+)", open(def_file, encoding="utf-8").read(), re.M))
    dump = tool_output([objdump, "-p", dll])
    table = dump[dump.index("[Ordinal/Name Pointer] Table"):]
    exported = set(re.findall(r"\]\s+(korvex_\w+)", table))
    for name, names in (("the .def", in_def), ("the DLL's export table", exported)):
        if names != declared:
            fail(f"{name} differs from korvex_app.h: missing {sorted(declared - names)}, "
                 f"extra {sorted(names - declared)}")

    symbols = tool_output([nm, lib])
    pointers = set(re.findall(r"^[0-9a-f]* ?I __imp_(korvex_\w+)$", symbols, re.M))
    thunks = set(re.findall(r"^[0-9a-f]* ?T (korvex_\w+)$", symbols, re.M))
    for name, names in (("__imp_ pointers", pointers), ("thunks", thunks)):
        if names != declared:
            fail(f"the import library's {name} differ from korvex_app.h: missing "
                 f"{sorted(declared - names)}, extra {sorted(names - declared)}")
    if b"korvex-app.dll\0" not in open(lib, "rb").read():
        fail("the import library does not name korvex-app.dll")
    if tool_output([objdump, "-f", lib]).count("file format pe-x86-64") < len(declared):
        fail("the import library's members are not x86-64 COFF objects")
    print(f"ok: {len(declared)} functions in the import library, the .def and the DLL")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "prefix":
        check_prefix(sys.argv[2])
    elif len(sys.argv) == 8 and sys.argv[1] == "import-library":
        check_import_library(*sys.argv[2:])
    else:
        print(__doc__)
        sys.exit(2)
