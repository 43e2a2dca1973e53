#!/usr/bin/env python3
"""A DOS prompt in DOSBox with the manager installed, to try clients by hand.

    run_shell.py [BUILD_DOS_DIR] [--folder DIR] [--print-config]

C: holds the build's programs for users, those that the release ships
(release/files.txt's program lines) and, as C:\\USER, the folder DIR
(default: dos-user/ beside this folder's parent, made when missing), which
is the current directory at the prompt. KORVE has run; the monitor has
not. DOSBox's screenshots (Ctrl-F5) go into DIR. EXIT at the prompt ends
DOSBox. It needs a display: without one it says so and ends with status 2.

--print-config writes the DOSBox configuration and the C: folder it made,
and ends, without starting DOSBox (for tests and for a look).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "release"))

from dosbox import CONF  # noqa: E402
from run_monitor import display_reachable, find_build  # noqa: E402
import make_dist  # noqa: E402

USER_PROGRAMS = make_dist.programs()
DEFAULT_FOLDER = os.path.join(REPO, "dos-user")


def make_c_folder(dos_dir, folder):
    """A fresh C: folder: the programs copied in, USER a link to `folder`."""
    c = tempfile.mkdtemp(prefix="korve-shell-")
    for name in USER_PROGRAMS:
        if os.path.exists(os.path.join(dos_dir, name)):
            shutil.copy(os.path.join(dos_dir, name), os.path.join(c, name))
    os.symlink(os.path.abspath(folder), os.path.join(c, "USER"))
    return c


def shell_config(c, folder, extra=()):
    """The DOSBox configuration: the test runs' machine, a window, screenshots
    into `folder`, and an autoexec that mounts `c`, starts KORVE and stops at
    the prompt in C:\\USER (or runs `extra` and ends, for a test). Its closing
    lines name the programs that are on C: to try (each under 80 columns)."""
    names = [n[:-4] for n in USER_PROGRAMS if n != "KORVE.COM" and os.path.exists(os.path.join(c, n))]
    autoexec = [f'mount c "{c}"', "c:", "SET PATH=C:\\;Z:\\", "KORVE", "cd \\USER",
                "@ECHO KORVE is installed. Your folder is C:\\USER, the current directory.",
                f"@ECHO On the PATH: {', '.join(names)}. EXIT ends DOSBox."]
    autoexec += list(extra)
    return (CONF.format(captures=os.path.abspath(folder), autolock="false") + "[autoexec]\n"
            + "\n".join(autoexec) + "\n")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dos_dir", nargs="?", help="folder with KORVE.COM and the client programs")
    ap.add_argument("--folder", default=DEFAULT_FOLDER, help="your folder, C:\\USER in DOS")
    ap.add_argument("--print-config", action="store_true", help="print the configuration and C:, start nothing")
    ap.add_argument("--then", action="append", default=[], metavar="COMMAND",
                    help="a command after the set-up; with any, DOSBox runs them and ends (no display needed)")
    args = ap.parse_args(argv)
    dos_dir = find_build(args.dos_dir)
    if not args.print_config and not args.then and not display_reachable():
        print("run.sh --shell: the DOS prompt needs a display, and none is reachable (DISPLAY is "
              f"{os.environ.get('DISPLAY', 'not set')!s}). Run it on a desktop or with ssh -X; "
              "./run.sh without --shell shows the monitor as text.", file=sys.stderr)
        return 2
    os.makedirs(args.folder, exist_ok=True)
    c = make_c_folder(dos_dir, args.folder)
    extra = list(args.then) + (["EXIT"] if args.then else [])
    conf_text = shell_config(c, args.folder, extra)
    conf = c + "-dosbox.conf"
    try:
        if args.print_config:
            print(conf_text, end="")
            print("; C: " + c + ": " + " ".join(sorted(os.listdir(c))))
            return 0
        with open(conf, "w") as f:
            f.write(conf_text)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        if args.then:
            env["SDL_VIDEODRIVER"] = "dummy"
        print(f"run.sh --shell: DOSBox with KORVE installed; C:\\USER is {os.path.abspath(args.folder)}. "
              "EXIT at the prompt ends it.")
        return subprocess.run(["dosbox", "-conf", conf], env=env, stdin=subprocess.DEVNULL,
                              timeout=120 if args.then else None).returncode
    finally:
        shutil.rmtree(c, ignore_errors=True)
        if os.path.exists(conf):
            os.remove(conf)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
