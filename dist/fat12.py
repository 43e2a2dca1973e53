"""A 1.44 MB FAT12 floppy image, written byte by byte from a list of files.

Everything that a formatter would take from the clock or the machine comes
from the caller instead: one timestamp for every entry, the volume serial,
the label. Entries are written in the order given (make_dist.py sorts
them) and each file occupies consecutive clusters in that order, so the
same files give the same image.

Layout of the 2880 sectors of 512 bytes (80 tracks, 2 heads, 18 sectors):
  sector 0        boot sector: the caller's 512 bytes, with the BIOS
                  parameter block written into offsets 03h-3Dh
  sectors 1-9     FAT 1 (12-bit entries; 0 and 1 hold F0h FFh FFh)
  sectors 10-18   FAT 2, the same
  sectors 19-32   root directory, 224 entries of 32 bytes
  sectors 33-     data, cluster n at sector 33 + n - 2 (one sector a cluster)
"""

from __future__ import annotations

import struct
import time

SECTOR = 512
SECTORS = 2880
FAT_SECTORS = 9
FATS = 2
ROOT_ENTRIES = 224
MEDIA = 0xF0                    # 3.5" 1.44 MB
FIRST_DATA = 1 + FATS * FAT_SECTORS + ROOT_ENTRIES * 32 // SECTOR
CLUSTERS = SECTORS - FIRST_DATA  # data clusters, numbered from 2
END_OF_CHAIN = 0xFFF

ATTR_ARCHIVE, ATTR_DIRECTORY, ATTR_LABEL = 0x20, 0x10, 0x08


def dos_time(epoch: int) -> tuple[int, int]:
    """(date, time) words of a DOS directory entry for a UTC time."""
    t = time.gmtime(epoch)
    if t.tm_year < 1980 or t.tm_year > 2107:
        raise ValueError(f"{t.tm_year} is outside the DOS dates (1980 to 2107)")
    return ((t.tm_year - 1980) << 9 | t.tm_mon << 5 | t.tm_mday,
            t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2)


def short_name(name: str) -> bytes:
    """An 8.3 name as the 11 bytes of a directory entry."""
    base, _, ext = name.partition(".")
    if not (1 <= len(base) <= 8 and len(ext) <= 3) or name != name.upper() or " " in name:
        raise ValueError(f"{name!r} is not an upper-case 8.3 name")
    return (base.ljust(8) + ext.ljust(3)).encode("ascii")


def entry(name11: bytes, attr: int, cluster: int, size: int, stamp: tuple[int, int]) -> bytes:
    date, tod = stamp
    # name, attributes, reserved, creation (unused: 0), access date (0),
    # high cluster word (0 on FAT12), modification time and date, cluster, size
    return struct.pack("<11sBB5sH2sHHHI", name11, attr, 0, b"\0" * 5, 0, b"\0\0", tod, date, cluster, size)


def bios_parameter_block(serial: int, label: str) -> bytes:
    """Offsets 03h-3Dh of the boot sector."""
    return struct.pack("<8sHBHBHHBHHHIIBBBI11s8s",
                       b"MSDOS5.0", SECTOR, 1, 1, FATS, ROOT_ENTRIES, SECTORS, MEDIA, FAT_SECTORS,
                       18, 2, 0, 0, 0, 0, 0x29, serial, label.ljust(11).encode("ascii"), b"FAT12   ")


def image(files: list[tuple[str, bytes]], epoch: int, serial: int, label: str, boot: bytes) -> bytes:
    """The image of `files`: (path, contents) with paths like "KIT/KORVE.H"
    and directories as paths ending in "/", each directory before what it
    holds; every entry stamped with `epoch`."""
    if len(boot) != SECTOR or boot[510:] != b"\x55\xAA":
        raise ValueError("the boot sector must be 512 bytes ending in 55h AAh")
    stamp = dos_time(epoch)
    disk = bytearray(SECTORS * SECTOR)
    disk[0:SECTOR] = boot
    disk[3:0x3E] = bios_parameter_block(serial, label)
    fat = [0] * (CLUSTERS + 2)
    fat[0], fat[1] = 0xF00 | MEDIA, 0xFFF
    next_cluster = 2

    def allocate(length: int) -> int:
        nonlocal next_cluster
        count = max(1, -(-length // SECTOR))
        first = next_cluster
        if first + count > CLUSTERS + 2:
            raise ValueError("the files do not fit on a 1.44 MB floppy")
        for c in range(first, first + count):
            fat[c] = c + 1
        fat[first + count - 1] = END_OF_CHAIN
        next_cluster += count
        return first

    def cluster_offset(c: int) -> int:
        return (FIRST_DATA + c - 2) * SECTOR

    # Each directory's entries, in order: the root's label first.
    if not label or len(label) > 11 or label != label.upper() or "." in label:
        raise ValueError(f"{label!r} is not a volume label (11 upper-case characters, no dot)")
    directories: dict[str, list[bytes]] = {"": [entry(label.ljust(11).encode("ascii"), ATTR_LABEL, 0, 0, stamp)]}
    clusters: dict[str, int] = {"": 0}
    for path, data in files:
        parent, _, name = path.rstrip("/").rpartition("/")
        if parent not in directories:
            raise ValueError(f"{path}: its folder comes later or not at all")
        if path.endswith("/"):
            c = allocate(SECTOR)
            directories[path.rstrip("/")] = [entry(b".".ljust(11), ATTR_DIRECTORY, c, 0, stamp),
                                              entry(b"..".ljust(11), ATTR_DIRECTORY, clusters[parent], 0, stamp)]
            clusters[path.rstrip("/")] = c
            directories[parent].append(entry(short_name(name), ATTR_DIRECTORY, c, 0, stamp))
        else:
            c = allocate(len(data)) if data else 0
            if data:
                disk[cluster_offset(c):cluster_offset(c) + len(data)] = data
            directories[parent].append(entry(short_name(name), ATTR_ARCHIVE, c, len(data), stamp))

    for path, entries in directories.items():
        table = b"".join(entries)
        if path == "":
            if len(entries) > ROOT_ENTRIES:
                raise ValueError(f"more than {ROOT_ENTRIES} entries in the root folder")
            start = (1 + FATS * FAT_SECTORS) * SECTOR
        else:
            if len(table) > SECTOR:
                raise ValueError(f"{path}: more than {SECTOR // 32} entries in a folder")
            start = cluster_offset(clusters[path])
        disk[start:start + len(table)] = table

    packed = bytearray(FAT_SECTORS * SECTOR)
    fat.append(0)                              # an even count: entries go in pairs of 3 bytes
    for n in range(0, len(fat) - 1, 2):
        a, b = fat[n], fat[n + 1]
        packed[n * 3 // 2:n * 3 // 2 + 3] = bytes([a & 0xFF, (a >> 8) | (b & 0x0F) << 4, b >> 4])
    for k in range(FATS):
        at = (1 + k * FAT_SECTORS) * SECTOR
        disk[at:at + len(packed)] = packed
    return bytes(disk)
