"""The check groups, one module each. A module names the emulators it runs
on (EMULATORS) and its checks (CHECKS: a list, or a list per emulator)."""

import importlib

NAMES = ["install", "service", "timer", "silent", "mouse", "pause", "clients", "kit", "scancodes", "oldcpu", "longrun", "breaks", "memory", "beside"]


def load(name):
    return importlib.import_module(f"groups.{name}")


def checks(name, emulator):
    """The checks of group `name` on `emulator`, or None where it does not run."""
    module = load(name)
    if emulator not in module.EMULATORS:
        return None
    found = module.CHECKS
    return found[emulator] if isinstance(found, dict) else found


def available(emulator):
    return [n for n in NAMES if emulator in load(n).EMULATORS]
