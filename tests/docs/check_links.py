#!/usr/bin/env python3
"""Checks that every relative link of the given Markdown files resolves.

    check_links.py ROOT PATTERN...  the files matching each glob PATTERN under ROOT;
                                    exit 1 if a link is broken or a pattern matches nothing
    check_links.py --self-test      checks the checker on a small tree of its own

A link is [text](target) or ![alt](target) outside code. A target with a scheme (https:,
mailto:) is left alone; any other names a file or folder relative to the file it is in,
optionally followed by #anchor, or only #anchor for the file itself. An anchor must name a
heading of its file, in the form GitHub gives it (lower case, punctuation dropped, spaces
as hyphens, -1, -2 ... for repeats).
"""
import glob
import os
import re
import sys
import tempfile

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")


def prose_lines(text, keep_code_spans=False):
    """(line number, line) outside fenced and indented code, code spans blanked unless
    `keep_code_spans` (then only their backticks are dropped, as in a heading's anchor)."""
    in_fence = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence or line.startswith("    ") or line.startswith("\t"):
            continue
        yield number, line.replace("`", "") if keep_code_spans else CODE_SPAN.sub("", line)


def anchors(text):
    found, seen = set(), {}
    for _, line in prose_lines(text, keep_code_spans=True):
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def broken_links(root, files):
    """The broken links of `files` (paths relative to `root`), as 'file:line: target'."""
    broken, anchor_cache = [], {}

    def anchors_of(path):
        if path not in anchor_cache:
            with open(path, encoding="utf-8") as f:
                anchor_cache[path] = anchors(f.read())
        return anchor_cache[path]

    for name in files:
        path = os.path.join(root, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for number, line in prose_lines(text):
            for target in LINK.findall(line):
                if SCHEME.match(target):
                    continue
                file_part, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                    if file_part else path
                ok = os.path.exists(resolved)
                if ok and anchor:
                    ok = resolved.endswith(".md") and anchor in anchors_of(resolved)
                if not ok:
                    broken.append(f"{name}:{number}: {target}")
    return broken


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        files = {
            "README.md": "# Top `sfsim` page\n\n## Setting up\n\n"
                         "[a](docs/a.md) [b](docs/a.md#the-a-page) ![p](docs/p.png)\n"
                         "[c](#setting-up) [d](#top-sfsim-page) [w](https://example.org/x)\n"
                         "[gone](docs/gone.md) [e](#no-such-heading)\n"
                         "```\n[in code](nowhere.md)\n```\n"
                         "`[in span](nowhere.md)`\n    [indented](nowhere.md)\n",
            "docs/a.md": "# The a page\n\n## Twice\n\n## Twice\n\n"
                         "[up](../README.md#setting-up) [r](#twice-1) [x](#twice-2)\n"
                         "[dir](../docs/) [bad](../README.md#the-a-page)\n",
            "docs/p.png": "",
        }
        for name, text in files.items():
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        got = broken_links(root, ["README.md", "docs/a.md"])
        want = ["README.md:7: docs/gone.md", "README.md:7: #no-such-heading",
                "docs/a.md:7: #twice-2", "docs/a.md:8: ../README.md#the-a-page"]
        if got != want:
            print(f"self-test: got {got}, want {want}")
            return 1
    print("self-test: passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, files, status = argv[1], [], 0
    for pattern in argv[2:]:
        matched = sorted(glob.glob(pattern, root_dir=root))
        if not matched:
            print(f"no file matches {pattern}")
            status = 1
        files += matched
    broken = broken_links(root, files)
    for line in broken:
        print(f"broken link: {line}")
    print(f"{len(files)} files, {len(broken)} broken links")
    return 1 if broken else status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
