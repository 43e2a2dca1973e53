"""The check groups: every module of this package but `common` is one. A
module names the emulators it runs on (EMULATORS) and its checks (CHECKS: a
list, or a list per emulator); a check is a function of the run's context,
named check_<case>."""

import importlib
import os
import pkgutil

NAMES = sorted(m.name for m in pkgutil.iter_modules([os.path.dirname(__file__)]) if m.name != "common")


def load(name):
    return importlib.import_module(f"groups.{name}")


def checks(name, emulator):
    """The checks of group `name` on `emulator`, or None where it does not run."""
    module = load(name)
    if emulator not in module.EMULATORS:
        return None
    found = module.CHECKS
    return found[emulator] if isinstance(found, dict) else found


def case_name(check):
    """A check's case name: its function name without "check_"."""
    return check.__name__[len("check_"):] if check.__name__.startswith("check_") else check.__name__


def available(emulator):
    return [n for n in NAMES if emulator in load(n).EMULATORS]
