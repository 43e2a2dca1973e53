"""The emulators the end-to-end checks run on, by name. The runner (the
contract every emulator keeps) knows none of them; each emulator's module
builds on the runner; this registry is the one place that names them."""

from __future__ import annotations

import importlib
from typing import Sequence

from runner import Run

# name: (module, class)
REGISTRY = {
    "dosbox": ("dosbox", "DosBox"),      # Debian's DOSBox 0.74
    "dosboxx": ("dosboxx", "DosBoxX"),   # DOSBox-X, the emulators npm package in Node
}
EMULATORS = tuple(REGISTRY)


def emulator_class(name: str) -> type[Run]:
    if name not in REGISTRY:
        raise ValueError(f"no emulator {name!r}: {', '.join(EMULATORS)}")
    module, cls = REGISTRY[name]
    return getattr(importlib.import_module(module), cls)


def make_run(emulator: str, dos_dir: str, programs: Sequence[str], bound: float = 30.0, input: bool = False,
             **options) -> Run:
    """A run on the emulator named, not yet started. input: the test sends
    keys or mouse events."""
    return emulator_class(emulator)(dos_dir, programs, bound=bound, input=input, **options)


def run_batch(emulator: str, dos_dir: str, programs: Sequence[str], lines: Sequence[str], bound: float = 30.0,
              **options) -> Run:
    """Runs RUN.BAT to its end and returns the finished run (files still there)."""
    box = make_run(emulator, dos_dir, programs, bound=bound, **options)
    box.batch(lines)
    box.start()
    box.finish()
    return box
