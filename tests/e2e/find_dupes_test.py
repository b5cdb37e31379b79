#!/usr/bin/env python3
"""bench/find-dupes, the reference front end, on a seeded corpus with known
twin groups, near-misses (a byte apart in the middle, at the start or at the
end), hard links, links and empty files: it must find exactly the known
groups."""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
bench = os.path.join(here, "..", "..", "bench")
program = sys.argv[1]

with tempfile.TemporaryDirectory() as tmp:
    corpus, manifest = os.path.join(tmp, "corpus"), os.path.join(tmp, "groups")
    subprocess.run([sys.executable, os.path.join(bench, "gen-corpus"), corpus, "--manifest", manifest,
                    "--files", "2500", "--large", "0", "--seed", "7"], check=True)
    found = subprocess.run([sys.executable, os.path.join(bench, "find-dupes"), corpus, "--hoardscanner", program],
                           check=True, stdout=subprocess.PIPE).stdout.decode()
    expected = open(manifest).read()
    if found != expected:
        print("groups differ\n--- expected\n" + expected + "--- found\n" + found)
        sys.exit(1)
    print(f"{expected.count(chr(10) + chr(10)) + 1} groups found exactly")
