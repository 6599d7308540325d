#!/usr/bin/env python3
"""Holds the README and the guides in docs/ together: every relative link and its anchor
resolves, prose lines wrap at 100 characters (code blocks and tables excepted), the README
stays short, the reference table of docs/integrating.md names every function of
korvex_app.h exactly once, and the nginx configuration of docs/publishing.md sets what the
tests' own site configuration sets (tests/net/servers/test_servers.py, which the demo serves).

    check_docs.py SOURCE_DIR      the tree: all of the above
    check_docs.py --sdk SDK_DIR   an unpacked SDK: its links, and its README's length
Exits 1 and names each fault, 0 when there is none."""
import pathlib
import re
import sys

WIDTH = 100
README_LINES = 250
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def slug(heading):
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(text):
    """(number, line) of each line outside fenced and indented code blocks and tables."""
    fence = False
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("```"):
            fence = not fence
            continue
        if fence:
            continue
        if not line.strip():
            previous_blank = True
            continue
        indented = line.startswith("    ") and not re.match(r"\s*([-*]|\d+\.)\s", line)
        if indented and (previous_blank or in_indented):
            in_indented = True
        elif not line.startswith(" "):
            in_indented = False
        previous_blank = False
        if in_indented or line.lstrip().startswith("|"):
            continue
        yield number, line


def anchors(text):
    found = set()
    fence = False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fence = not fence
        elif not fence and line.startswith("#"):
            found.add(slug(line.lstrip("#")))
    return found


def check_links(root, files, faults):
    for path in files:
        text = path.read_text(encoding="utf-8")
        # Links may wrap over two lines: look at the text with its line breaks as spaces.
        flat = text.replace("\n", " ")
        for target in LINK.findall(flat):
            if re.match(r"[a-z]+:", target):
                continue  # https:, mailto:
            file_part, _, anchor = target.partition("#")
            linked = (path.parent / file_part).resolve() if file_part else path.resolve()
            where = f"{path.relative_to(root)}: link {target}"
            try:
                relative = linked.relative_to(root.resolve()).as_posix()
            except ValueError:
                faults.append(f"{where} leaves the tree")
                continue
            if not linked.exists():
                faults.append(f"{where}: no file {relative}")
                continue
            if anchor and linked.suffix == ".md":
                if anchor not in anchors(linked.read_text(encoding="utf-8")):
                    faults.append(f"{where}: no heading #{anchor} in {relative}")


def check_width(root, files, faults):
    for path in files:
        for number, line in prose_lines(path.read_text(encoding="utf-8")):
            if len(line) > WIDTH:
                faults.append(f"{path.relative_to(root)}:{number}: {len(line)} characters, "
                              f"more than {WIDTH}")


def check_readme_length(root, faults):
    lines = (root / "README.md").read_text(encoding="utf-8").count("\n")
    if lines >= README_LINES:
        faults.append(f"README.md: {lines} lines, not under {README_LINES}")


def check_reference(root, faults):
    header = (root / "src/capi/korvex_app.h").read_text(encoding="utf-8")
    functions = re.findall(r"KORVEX_APP_API\s+[\w\s\*]*?\b(korvex_\w+)\s*\(", header)
    guide = (root / "docs/integrating.md").read_text(encoding="utf-8")
    section = guide.split("\n## Reference\n", 1)
    if len(section) != 2:
        faults.append("docs/integrating.md: no section \"Reference\"")
        return
    table = "\n".join(line for line in section[1].split("\n## ", 1)[0].split("\n")
                      if line.startswith("|"))
    named = re.findall(r"`(korvex_\w+)`", table)
    for function in functions:
        if named.count(function) != 1:
            faults.append(f"docs/integrating.md: the reference names {function} "
                          f"{named.count(function)} times, not once")
    for name in set(named) - set(functions):
        faults.append(f"docs/integrating.md: the reference names {name}, which korvex_app.h "
                      "does not declare")


def check_nginx(root, faults):
    servers = (root / "tests/net/servers/test_servers.py").read_text(encoding="utf-8")
    found = re.search(r'^SITE_LOCATIONS = """\n(.*?)"""', servers, re.M | re.S)
    if not found:
        faults.append("tests/net/servers/test_servers.py: no SITE_LOCATIONS")
        return
    # The guide's lines without their comments.
    guide = {line.split(" #")[0].strip() for line in
             (root / "docs/publishing.md").read_text(encoding="utf-8").split("\n")}
    for line in found.group(1).replace("\\\\", "\\").split("\n"):
        line = line.strip()
        # The guide's server block sits in an nginx.conf whose mime.types gives .json its type.
        if line and not line.startswith("default_type") and line not in guide:
            faults.append(f"docs/publishing.md: the nginx configuration lacks {line!r}, which "
                          "the tests' site sets")


def main(arguments):
    sdk = arguments[:1] == ["--sdk"]
    if sdk:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(arguments[0])
    files = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    faults = []
    check_links(root, files, faults)
    check_readme_length(root, faults)
    if not sdk:
        # The SDK's own README is checked for its links inside the SDK (scripts/sdk).
        check_width(root, files + [root / "docs/sdk/README.md"], faults)
        check_reference(root, faults)
        check_nginx(root, faults)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(files)} Markdown files: links resolve"
              + ("" if sdk else ", lines wrap, the reference is whole"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
