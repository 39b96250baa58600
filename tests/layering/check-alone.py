#!/usr/bin/env python3
"""scripts/check-alone in clones made for it, a row each: which files it
compiles alone on a branch, on main after a landing (in a shallow clone
too), in a clone without main (a landing named or none, with CI and
without), through a header two levels down (and not through one that only
grew), with nothing since its base, and with --all. Each clone's build is one unity batch whose precompiled
header (a stand-in) brings in <string>; a file that uses std::string
without including it compiles there but not alone.

    tests/layering/check-alone.py <source> <scratch folder> <compiler>
"""

import json
import os
import shutil
import subprocess
import sys

SOURCE, SCRATCH, CXX = sys.argv[1:4]

USES = "int length() { return int(std::string(\"four\").size()); }\n"  # without its include
INCLUDES = "#include <string>\n" + USES

# What every clone starts with: a file that compiles alone and one that does
# not, both there before any base.
FIRST = {"ok.cpp": INCLUDES, "old.cpp": USES}


class Clone:
    def __init__(self, name, branch="main"):
        self.top = os.path.join(SCRATCH, name)
        shutil.rmtree(self.top, ignore_errors=True)
        self.repo = os.path.join(self.top, "repo")
        self.build = os.path.join(self.top, "build")
        os.makedirs(os.path.join(self.repo, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "check-alone"), os.path.join(self.repo, "scripts"))
        self.git("init", "-q", "-b", branch)

    def git(self, *args):
        env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=self.top, GIT_AUTHOR_NAME="t",
                   GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org")
        return subprocess.run(["git", "-C", self.repo] + list(args), env=env, check=True, capture_output=True,
                              text=True).stdout.strip()

    def commit(self, files, message="change"):
        for name, text in files.items():
            path = os.path.join(self.repo, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)
        return self.git("rev-parse", "HEAD")

    def run(self, args=(), env=None):
        """check-alone on the clone as it is now, with the build the clone's files make."""
        sources = sorted(os.path.join(d, f) for d, _, fs in os.walk(self.repo) if "/.git" not in d
                         for f in fs if f.endswith(".cpp"))
        os.makedirs(os.path.join(self.build, "Unity"), exist_ok=True)
        unity = os.path.join(self.build, "Unity", "unity_0_cxx.cxx")
        with open(unity, "w", encoding="utf-8") as f:
            f.write("".join('#include "%s"\n' % s for s in sources))
        pch = os.path.join(self.build, "pch.h")
        with open(pch, "w", encoding="utf-8") as f:
            f.write("#include <string>\n")
        command = "%s -std=c++20 -I%s -Winvalid-pch -include %s -o Unity/unity_0_cxx.cxx.o -c %s" % (
            CXX, self.repo, pch, unity)
        with open(os.path.join(self.build, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump([{"directory": self.build, "command": command, "file": unity}], f)
        environment = {k: v for k, v in os.environ.items() if k not in ("CI", "MIRL_ALONE_BASE")}
        environment.update(env or {})
        run = subprocess.run([os.path.join(self.repo, "scripts", "check-alone"), "--build", self.build,
                              "--jobs", "2"] + list(args), env=environment, capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr


def branch():
    c = Clone("branch")
    c.commit(FIRST)
    c.git("checkout", "-q", "-b", "topic")
    c.commit({"ok.cpp": INCLUDES + "// changed\n", "new.cpp": USES})
    return c.run(env={"CI": "1"})


def landed(c):
    first = c.commit(FIRST, "the landing before")
    c.commit({".ci/landed": "# the last landing\n%s\n" % first, "ok.cpp": INCLUDES + "// changed\n",
              "new.cpp": USES})


def main_after_a_landing():
    c = Clone("landing")
    landed(c)
    c.git("branch", "-q", "topic")  # another branch beside main changes nothing
    return c.run(env={"CI": "1"})


def a_shallow_clone_of_main_after_a_landing():
    c = Clone("shallow-origin")
    landed(c)
    shallow = Clone("shallow")
    shutil.rmtree(shallow.repo)
    subprocess.run(["git", "clone", "-q", "--depth", "1", "file://" + c.repo, shallow.repo], check=True,
                   capture_output=True)
    return shallow.run(env={"CI": "1"})


def without_main_a_landing_named():
    c = Clone("trunk-landed", branch="trunk")
    landed(c)
    return c.run(env={"CI": "1"})


def without_main_or_a_landing(ci):
    def row():
        c = Clone("trunk", branch="trunk")
        c.commit(FIRST)
        c.commit({"new.cpp": USES})
        return c.run(env={"CI": "1"} if ci else {})
    return row


def header_two_levels_down():
    c = Clone("header")
    c.commit(dict(FIRST, **{"x.cpp": '#include "lib/top.h"\n' + USES, "lib/top.h": '#include "low.h"\n',
                            "lib/low.h": "#include <string>\n", "y.cpp": '#include "lib/top.h"\n'}))
    c.git("checkout", "-q", "-b", "topic")
    c.commit({"lib/low.h": "// <string> no longer\n"})
    return c.run(env={"CI": "1"})


def a_header_that_only_grew():
    c = Clone("grew")
    c.commit(dict(FIRST, **{"x.cpp": '#include "lib/top.h"\n' + USES, "lib/top.h": '#include "low.h"\n',
                            "lib/low.h": "#include <string>\n"}))
    c.git("checkout", "-q", "-b", "topic")
    c.commit({"lib/low.h": "#include <string>\n#include <vector>\nstruct Added;\n"})
    return c.run(env={"CI": "1"})


def nothing_since_the_base():
    c = Clone("nothing")
    c.commit(FIRST)
    return c.run(env={"CI": "1", "MIRL_ALONE_BASE": "HEAD"})


def every_file():
    c = Clone("all")
    c.commit(FIRST)
    return c.run(["--all"], env={"CI": "1"})


def named(rel):
    return rel + " does not compile alone"


ROWS = [
    # name, run, exit, printed, not printed
    ("a branch: the files it changed", branch, 1,
     [named("new.cpp"), "1 of 2 files compile alone", "where this branch left main"],
     [named("old.cpp")]),
    ("main after a landing: what landed since", main_after_a_landing, 1,
     [named("new.cpp"), "1 of 2 files compile alone", "the last landing"], [named("old.cpp")]),
    ("a shallow clone of main after a landing", a_shallow_clone_of_main_after_a_landing, 1,
     [named("new.cpp"), "1 of 2 files compile alone", "the last landing"], [named("old.cpp")]),
    ("a clone without main, a landing named", without_main_a_landing_named, 1,
     [named("new.cpp"), "1 of 2 files compile alone", "the last landing"], [named("old.cpp")]),
    ("a clone without main or a landing, under CI", without_main_or_a_landing(True), 1,
     ["no base to compare with", "nothing is checked"], ["compile alone"]),
    ("a clone without main or a landing, by hand", without_main_or_a_landing(False), 0,
     ["no base to compare with", "nothing is checked"], ["compile alone"]),
    ("a header two levels down", header_two_levels_down, 1,
     [named("x.cpp"), "1 of 2 files compile alone"], [named("old.cpp")]),
    ("a header that only grew: what reaches it is not checked again", a_header_that_only_grew, 0,
     ["nor a header that hands on less"], [named("x.cpp"), named("old.cpp")]),
    ("nothing since the base, under CI", nothing_since_the_base, 1,
     ["nothing changed since", "nothing was looked at"], ["compile alone"]),
    ("--all: every file", every_file, 1, [named("old.cpp"), "1 of 2 files compile alone"], [named("ok.cpp")]),
]


def main():
    failed = 0
    for name, row, rc, printed, not_printed in ROWS:
        got, out = row()
        wrong = ["exit %d, expected %d" % (got, rc)] if got != rc else []
        wrong += ["does not say: " + p for p in printed if p not in out]
        wrong += ["says: " + p for p in not_printed if p in out]
        if wrong:
            failed += 1
            print("FAILED %s: %s\n  it printed:\n%s" % (name, "; ".join(wrong), out))
        else:
            print("ok     %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
