#!/usr/bin/env python3
"""Sets the install prefix that Qt6Core.dll carries (qt_prfxpath=, a fixed-size field made to be
rewritten) to PREFIX, and the PE checksum to the one of the file so changed.

Qt keeps there the folder it was installed into when it was built: for the DLLs the Windows
build ships, a folder of the build machine's cache, which the user's machine does not have and
which would make the packages differ from one cache to another. Qt built as ours is (relocatable)
never reads it: it finds its prefix from where Qt6Core.dll is, and our qt.conf names it anyway.
Where the compiler left the unread field out (as GCC does for Debian's Qt 6.4 built
relocatable), the DLL names no folder and is left as it is.

Usage: qt-prefix.py Qt6Core.dll PREFIX
"""
import struct
import sys

FIELD = b"qt_prfxpath="
FIELD_SIZE = 12 + 256  # qconfig.cpp: char qt_configure_prefix_path_str[12+256]


def pe_checksum(data: bytes, checksum_at: int) -> int:
    """The PE checksum (as imagehlp's CheckSumMappedFile computes it): the file's 16-bit words
    summed with their carries, the checksum field taken as zero, plus the file's length."""
    data = data[:checksum_at] + b"\0\0\0\0" + data[checksum_at + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    path, prefix = sys.argv[1], sys.argv[2].encode()
    data = bytearray(open(path, "rb").read())
    at = data.find(FIELD)
    if at < 0:
        return
    if data.find(FIELD, at + 1) >= 0:
        sys.exit(f"{path}: more than one {FIELD.decode()} field")
    if len(prefix) >= FIELD_SIZE - len(FIELD):
        sys.exit(f"{path}: the prefix is too long")
    data[at:at + FIELD_SIZE] = (FIELD + prefix).ljust(FIELD_SIZE, b"\0")
    # The optional header's CheckSum: 64 bytes into it, which follows the 4-byte signature and
    # the 20-byte file header at e_lfanew.
    (pe_header,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_header:pe_header + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE file")
    checksum_at = pe_header + 4 + 20 + 64
    struct.pack_into("<I", data, checksum_at, pe_checksum(bytes(data), checksum_at))
    open(path, "wb").write(data)


if __name__ == "__main__":
    main()
