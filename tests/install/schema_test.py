#!/usr/bin/python3
"""Validates real output of `hoardscanner scan --json` and of
`hoardscanner-app dupes --json` on a fixture tree against the JSON Schema
files in docs/schema, and checks that the schemas refuse what the programs
must never print."""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

source_dir, program, app = sys.argv[1:4]
failures = []


def validator(name):
    with open(os.path.join(source_dir, "docs", "schema", name), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def run(*args):
    result = subprocess.run(args, capture_output=True, check=False)
    if result.returncode != 0:
        sys.exit(f"FAIL: {' '.join(args)} exited with {result.returncode}: {result.stderr.decode(errors='replace')}")
    return json.loads(result.stdout.decode("utf-8"))


def expect_valid(v, document, what):
    errors = list(v.iter_errors(document))
    if errors:
        failures.append(f"{what}: {errors[0].message} at {list(errors[0].absolute_path)}")


def expect_invalid(v, document, what):
    if v.is_valid(document):
        failures.append(f"the schema accepts {what}")


def kinds(node):
    yield node["kind"]
    for child in node.get("children", []):
        yield from kinds(child)


with tempfile.TemporaryDirectory() as root:
    # Folders two deep, equal files in three places, small files, a hard
    # link, a symbolic link and names with a tab, a line feed and non-ASCII.
    os.makedirs(os.path.join(root, "a", "deep"))
    os.makedirs(os.path.join(root, "b\tc"))
    blob = os.urandom(200_000)
    for path in ("a/one.bin", "a/deep/two.bin", "b\tc/three\n.bin"):
        with open(os.path.join(root, path), "wb") as f:
            f.write(blob)
    os.link(os.path.join(root, "a/one.bin"), os.path.join(root, "a/one-again.bin"))
    for i in range(30):
        with open(os.path.join(root, "a", f"small-{i}.txt"), "w", encoding="utf-8") as f:
            f.write("ü" * (i + 1))
    with open(os.path.join(root, "grün.dat"), "wb") as f:
        f.write(os.urandom(70_000))
    os.symlink("a", os.path.join(root, "link"))

    scan = validator("scan.schema.json")
    everything = run(program, "scan", root, "--json", "-n", "0", "-d", "100")
    expect_valid(scan, everything, "scan --json -n 0 -d 100")
    cut = run(program, "scan", root, "--json", "-n", "1")
    expect_valid(scan, cut, "scan --json -n 1")
    expect_valid(scan, run(program, "scan", root, "--json"), "scan --json")
    # The documents hold what the schema describes, not just something valid.
    if "more" not in cut or {"dir", "file", "small_files"} - set(kinds(everything)):
        failures.append("the fixture's scan output lacks 'more' or one of the kinds dir, file, small_files")
    broken = copy.deepcopy(everything)
    broken["children"][0]["size"] = -1
    expect_invalid(scan, broken, "a negative size")
    broken = copy.deepcopy(everything)
    broken["children"][0]["denied"] = False
    expect_invalid(scan, broken, '"denied": false')
    broken = copy.deepcopy(cut)
    del broken["more"]["count"]
    expect_invalid(scan, broken, "a 'more' without its count")

    dupes = validator("dupes.schema.json")
    found = run(app, "dupes", root, "--json")
    expect_valid(dupes, found, "dupes --json")
    if len(found["groups"]) != 1 or len(found["groups"][0]["files"]) != 3:
        failures.append(f"dupes --json should find one group of three files: {found}")
    expect_valid(dupes, run(app, "dupes", root, "--json", "--min-size", "1000000"), "dupes --json --min-size 1000000")
    broken = copy.deepcopy(found)
    broken["groups"][0]["files"] = broken["groups"][0]["files"][:1]
    expect_invalid(dupes, broken, "a group of one file")
    broken = copy.deepcopy(found)
    del broken["skipped"]
    expect_invalid(dupes, broken, "a document without 'skipped'")

    # Two exports of the tree, one before and one after a change, compared.
    diff = validator("diff.schema.json")
    tmp = tempfile.mkdtemp()
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"), HOME=os.path.join(tmp, "home"))
    before, after = os.path.join(tmp, "before.json"), os.path.join(tmp, "after.json.gz")
    subprocess.run([app, "export", root, "-o", before], check=True, env=env)
    os.remove(os.path.join(root, "grün.dat"))
    with open(os.path.join(root, "a", "new.bin"), "wb") as f:
        f.write(os.urandom(90_000))
    subprocess.run([app, "export", root, "-o", after], check=True, env=env)
    whole = run(app, "diff", before, after, "--json", "-d", "100", "-n", "0")
    expect_valid(diff, whole, "diff --json -d 100 -n 0")
    expect_valid(diff, run(app, "diff", before, after, "--json", "-n", "1"), "diff --json -n 1")
    changes = {c["change"] for c in whole["tree"]["children"]}
    if not {"removed", "grew"} <= changes or whole["new_items"] != 1 or whole["removed_items"] != 1:
        failures.append(f"diff --json should hold a grown folder and a removed file: {whole}")
    broken = copy.deepcopy(whole)
    broken["tree"]["change"] = "bigger"
    expect_invalid(diff, broken, "an unknown change")
    broken = copy.deepcopy(whole)
    broken["changed_bytes"] = -1
    expect_invalid(diff, broken, "a negative count of bytes changed")
    shutil.rmtree(tmp)

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
