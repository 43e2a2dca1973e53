#!/usr/bin/env python3
"""Mutation run: puts one realistic fault at a time into KORVE's shipped
sources and runs the PC-model suites against the rebuilt KORVE.COM, to find
faults that break a stated behaviour and still pass every test.

The faults are listed in scripts/mutations.py. The run works on a copy of
the tree in a scratch folder (the working tree, or a git revision with
--tree), builds it once, then for each fault: writes the mutated file into
the copy, rebuilds KORVE.COM and the client programs, runs the PC-model
suites and the build's guard tests (`ctest -L 'model|guards'`), and puts
the file back before the next one, on every exit path. The working tree is
only read.

Outcomes per fault:
  caught      some model test failed (their names are recorded)
  build       the build failed: a compile error, a static_assert, a link-time
              ASSERT or the resident-code check
  same        every built program is byte for byte the unmutated one: the
              fault cannot change behaviour, nothing to run (a fault in a
              build check script is always run: it changes no program)
  survived    every model test passed

A test that runs past 60 s (the whole model suite takes a few seconds)
counts as failed: a hang is caught.

  scripts/mutate.py [--tree REV] [--only REGEX] [--out FILE.json]
  scripts/mutate.py --report BEFORE.json[,MORE.json] AFTER.json > table.md

The end-to-end runs (label e2e) are not part of the loop: too slow for it.
A fault in a file that builds no program (the run scripts) names the tests
that show it (`tests`, a ctest -R pattern); those run for it in place of the
model suites, once on the unmutated tree first. The soak test runs at
KORVE_SOAK_SCALE=0.1 (--soak-scale).
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)


def sh(cmd, cwd=None, env=None, timeout=None):
    return subprocess.run(cmd, cwd=cwd, env=env, timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace")


def copy_tree(rev, dest):
    """The tree to mutate: git revision `rev`, or the working tree (tracked
    and untracked files that git does not ignore) when rev is None."""
    os.makedirs(dest)
    if rev:
        archive = subprocess.Popen(["git", "-C", ROOT, "archive", rev], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", dest], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            raise SystemExit(f"mutate: git archive {rev} failed")
        return
    files = sh(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"]).stdout
    for rel in filter(None, files.split("\0")):
        src = os.path.join(ROOT, rel)
        if os.path.isfile(src):
            os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
            shutil.copy2(src, os.path.join(dest, rel))


def link_packages(dest):
    """The npm packages that scripts/setup.sh would otherwise fetch again
    into the copy (run.sh runs it): the working tree's, linked."""
    for rel in ("e2e/node_modules", "web/node_modules"):
        if os.path.isdir(os.path.join(ROOT, rel)) and not os.path.exists(os.path.join(dest, rel)):
            os.symlink(os.path.join(ROOT, rel), os.path.join(dest, rel))


def edits(m):
    return ((m.find, m.replace),) + tuple(m.also)


def mutated(text, m):
    """(line of the first edit, mutated text), or (None, why) when a piece of
    the fault's text does not occur exactly once."""
    line = None
    for find, replace in edits(m):
        n = text.count(find)
        if n != 1:
            return None, f"text found {n} times: {find.strip()[:40]!r}"
        if line is None:
            line = text[:text.index(find)].count("\n") + 1
        text = text.replace(find, replace, 1)
    return line, text


class Tree:
    def __init__(self, src, jobs, soak_scale):
        self.src = src
        self.build = os.path.join(src, "build")
        self.jobs = jobs
        self.env = dict(os.environ, KORVE_SOAK_SCALE=str(soak_scale))
        self.dos = os.path.join(self.build, "dos")

    def configure(self):
        r = sh(["cmake", "-S", self.src, "-B", self.build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"])
        if r.returncode:
            raise SystemExit("mutate: configure failed\n" + r.stdout[-3000:])
        # Everything once: the guards run korve-bench, the release's tests its files.
        r = sh(["cmake", "--build", self.build, "-j", str(self.jobs)])
        if r.returncode:
            raise SystemExit("mutate: build failed\n" + r.stdout[-3000:])

    def build_programs(self, everything=False):
        """KORVE.COM and every client the suites run (the test binary depends
        on them); `everything`: the whole build (the release, the bench), for a
        fault whose tests read more than the programs."""
        target = [] if everything else ["--target", "korve_tests"]
        r = sh(["cmake", "--build", self.build, "-j", str(self.jobs), *target])
        return r.returncode == 0, r.stdout

    def run_tests(self, pattern=None):
        """The model suites and guard tests, or the tests named by `pattern`."""
        chosen = ["-R", pattern, "--timeout", "600"] if pattern else ["-L", "model|guards", "--timeout", "60"]
        r = sh(["ctest", "--test-dir", self.build, *chosen, "-j", str(self.jobs)], env=self.env)
        failed = []
        if r.returncode:
            tail = r.stdout.split("The following tests FAILED:", 1)
            if len(tail) == 2:
                for line in tail[1].splitlines():
                    m = re.match(r"\s*\d+ - (.+?)\s*(#.*)?\((Failed|Timeout|Not Run|SEGFAULT|Subprocess aborted|Exception)\)\s*$", line)
                    if m:
                        failed.append(m.group(1).strip())
            if not failed:
                failed = ["(ctest failed: " + r.stdout.strip().splitlines()[-1] + ")"]
        return failed

    def binaries(self):
        """Every built DOS program, by name."""
        found = {}
        for name in sorted(os.listdir(self.dos)):
            if name.endswith((".COM", ".BIN", ".EXE")):
                with open(os.path.join(self.dos, name), "rb") as f:
                    found[name] = f.read()
        return found


def run(args):
    from mutations import MUTATIONS
    chosen = [m for m in MUTATIONS if not args.only or re.search(args.only, m.id)]
    scratch = tempfile.mkdtemp(prefix="korve-mutate-")
    src = os.path.join(scratch, "src")
    results = []
    current = None  # (path, pristine text) of the file now mutated

    def restore():
        nonlocal current
        if current:
            with open(current[0], "w") as f:
                f.write(current[1])
            current = None

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    signal.signal(signal.SIGTERM, on_signal)
    try:
        copy_tree(args.tree, src)
        link_packages(src)
        tree = Tree(src, args.jobs, args.soak_scale)
        print(f"mutate: {len(chosen)} faults, tree {args.tree or 'working tree'} in {src}", file=sys.stderr)
        tree.configure()
        for pattern in [None] + sorted({m.tests for m in chosen if m.tests}):
            failed = tree.run_tests(pattern)
            if failed:
                raise SystemExit(f"mutate: the unmutated tree fails {failed}")
        pristine = tree.binaries()
        for i, m in enumerate(chosen, 1):
            path = os.path.join(src, m.file)
            with open(path) as f:
                text = f.read()
            line, new_text = mutated(text, m)
            entry = {"id": m.id, "file": m.file, "line": line, "what": m.what, "note": m.note}
            if line is None:
                entry.update(outcome="stale", tests=[new_text])
            else:
                started = time.time()
                current = (path, text)
                with open(path, "w") as f:
                    f.write(new_text)
                ok, log = tree.build_programs(everything=bool(m.tests))
                if not ok:
                    reason = [l for l in log.splitlines() if re.search(r"error|ASSERT|check_resident_code", l)]
                    entry.update(outcome="build", tests=reason[:2])
                elif tree.binaries() == pristine and not m.file.endswith(".sh") and not m.tests:
                    entry.update(outcome="same", tests=[])
                else:
                    failed = tree.run_tests(m.tests or None)
                    entry.update(outcome="caught" if failed else "survived", tests=failed)
                restore()
                entry["seconds"] = round(time.time() - started, 1)
            results.append(entry)
            print(f"[{i}/{len(chosen)}] {entry['outcome']:8} {m.id}: {m.what}"
                  + (f"  ({', '.join(entry['tests'][:3])})" if entry["tests"] else ""), file=sys.stderr)
    finally:
        restore()
        if args.out:
            with open(args.out, "w") as f:
                json.dump({"tree": args.tree or "working tree", "results": results}, f, indent=1)
        if args.keep:
            print(f"mutate: scratch tree kept in {scratch}", file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    survived = [r for r in results if r["outcome"] == "survived"]
    print(f"mutate: {len(results)} faults, {len(survived)} survived", file=sys.stderr)


def list_faults(tree_root):
    """Each fault with its place in the sources under tree_root; stale ones marked."""
    from mutations import MUTATIONS
    stale = 0
    for m in MUTATIONS:
        with open(os.path.join(tree_root, m.file)) as f:
            line, why = mutated(f.read(), m)
        stale += line is None
        print(f"{m.id:32} {m.file}:{line if line else '-'}  {m.what}" + ("" if line else f"  STALE: {why}"))
    return stale


def short(tests):
    names = []
    for t in tests:
        t = re.sub(r"^[A-Za-z0-9]+/(?=[A-Za-z0-9]+\.)", "", t)  # the instantiation prefix
        if t not in names:
            names.append(t)
    if len(names) > 2:
        return ", ".join(names[:2]) + f" (+{len(names) - 2})"
    return ", ".join(names)


def report(before_path, after_path):
    """Markdown table of two runs of the same faults (before and after a test change)."""
    before = {}
    for path in before_path.split(","):
        before.update({r["id"]: r for r in json.load(open(path))["results"]})
    after = json.load(open(after_path))["results"]
    print("| file | line | fault | before | after | caught by (after) |")
    print("|---|---|---|---|---|---|")
    for r in after:
        b = before.get(r["id"], {"outcome": "-"})
        what = r["what"] + (f" ({r['note']})" if r.get("note") else "")
        print(f"| {r['file']} | {r['line']} | {what} | {b['outcome']} | {r['outcome']} | {short(r['tests'])} |")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tree", help="git revision to mutate (default: the working tree)")
    p.add_argument("--only", help="regular expression on fault ids")
    p.add_argument("--out", help="write the results as JSON")
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--soak-scale", type=float, default=0.1)
    p.add_argument("--keep", action="store_true", help="keep the scratch tree")
    p.add_argument("--report", nargs=2, metavar=("BEFORE", "AFTER"), help="table of two result files")
    p.add_argument("--list", action="store_true", help="list the faults and where they apply in the working tree")
    args = p.parse_args()
    if args.list:
        sys.exit(1 if list_faults(ROOT) else 0)
    elif args.report:
        report(*args.report)
    else:
        run(args)


if __name__ == "__main__":
    main()
