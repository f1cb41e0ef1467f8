#!/usr/bin/env python3
# Writes the seed inputs of outbox_fuzz into fuzz/corpus/outbox/: outboxes with whole segments,
# damaged ones, cut ones and damaged cursor files, in the input form outbox_fuzz.cpp describes.
import os
import struct
import sys


def crc32c(data, crc=0xFFFFFFFF):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc


def entry(number, text):
    fields = struct.pack("<IQ", len(text), number)
    checksum = crc32c(text, crc32c(fields)) ^ 0xFFFFFFFF
    return struct.pack("<IIQ", len(text), checksum, number) + text


def segment(first, count):
    return b"".join(entry(n, b"entry %d" % n + b"#" * (n % 7)) for n in range(first, first + count))


def part(data):
    return struct.pack("<H", len(data)) + data


def outbox(layout, segments, files=()):
    """segments: (step from the first number before, bytes) for each; files: the bytes of the
    replaced cursor files and list, in order."""
    data = bytes([layout])
    for step, content in segments:
        data += bytes([step]) + part(content)
    for content in files:
        data += part(content)
    return data


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "corpus", "outbox")
    os.makedirs(folder, exist_ok=True)
    whole = segment(0, 6)
    second = segment(6, 6)
    flipped = bytearray(second)
    flipped[60:76] = b"\xFF" * 16
    huge = bytearray(second)
    at = len(entry(6, b"entry 6######"))
    huge[at:at + 4] = b"\xFF\xFF\xFF\x7F"
    slot = bytearray(32)
    seeds = {
        "whole": outbox(1, [(0, whole), (6, second)]),
        "flipped": outbox(1, [(0, whole), (6, bytes(flipped))]),
        "zeroed_start": outbox(0, [(0, b"\0" * 64 + whole[64:])]),
        "huge_length": outbox(2, [(0, whole), (6, bytes(huge)), (6, segment(12, 3))]),
        "cut_middle": outbox(2, [(0, whole), (6, second[:70]), (6, segment(12, 3))]),
        "torn_last": outbox(1, [(0, whole), (6, second[:-5])]),
        "damaged_files": outbox(
            0x3C, [(0, whole)], [bytes(slot) * 2, b"\x01" * 80, b"", b"0000000 x\n"]),
        "near_the_highest": outbox(0x40, [(0, segment((1 << 62) - 600, 4))]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


main()
