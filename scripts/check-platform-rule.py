#!/usr/bin/env python3
"""Checks the platform rule of the source tree.

Windows-style interfaces (threads and thread-local storage, run-time library
loading, sockets, code pages, user and process information, private files)
reach the rest of the driver only through libsrc/platform: no other
directory of the libraries includes a system header that the platform layer
stands in for. binsrc/brwsetup is exempt: it is itself the stand-in for the
login dialog and talks to the terminal directly.

Usage: check-platform-rule.py [source-root]
Prints every offending include and exits 1 when there is one.
"""
import os
import re
import sys

# System headers the platform layer covers.
COVERED = re.compile(
    r"^(pthread|semaphore|dlfcn|link|iconv|langinfo|pwd|fcntl|unistd|poll|termios"
    r"|netdb|arpa/inet|netinet/[a-z_]+|sys/(socket|select|un|stat|syscall|types|time|wait))\.h$")

SCANNED = ["libsrc", "binsrc"]
EXEMPT_DIRS = ["libsrc/platform", "binsrc/brwsetup"]

# Includes that predate the rule's check, each with the way it goes away.
# A file listed here may keep exactly the headers named.
KNOWN = {
    # The per-thread kept-block cache needs a thread-exit destructor, which
    # the platform's thread-local storage does not offer yet.
    ("libsrc/util/dataset.cpp", "pthread.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def offences(root):
    found = []
    for top in SCANNED:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            rel_dir = os.path.relpath(dirpath, root)
            if any(rel_dir == d or rel_dir.startswith(d + os.sep) for d in EXEMPT_DIRS):
                dirnames[:] = []
                continue
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith((".c", ".cc", ".cpp", ".h", ".hpp")):
                    continue
                rel = os.path.join(rel_dir, name)
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and COVERED.match(m.group(1)) and (rel, m.group(1)) not in KNOWN:
                            found.append(f"{rel}:{lineno}: <{m.group(1)}> is the platform "
                                         "layer's to include (use libsrc/platform)")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    if not os.path.isdir(os.path.join(root, "libsrc", "platform")):
        print(f"check-platform-rule: {root} is not the source tree", file=sys.stderr)
        return 2
    found = offences(root)
    for line in found:
        print(line)
    if found:
        return 1
    print("check-platform-rule: only libsrc/platform includes the system interfaces it covers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
