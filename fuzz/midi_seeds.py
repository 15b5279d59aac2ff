#!/usr/bin/env python3
"""Writes the seeds of the midi_file fuzz target into fuzz/corpus/midi_file/:
small standard MIDI files and RIFF MIDI, each with a few of the forms the
reader handles."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "midi_file")


def number(v, size=0):
    groups = [v & 0x7F]
    v >>= 7
    while v:
        groups.append(v & 0x7F)
        v >>= 7
    groups += [0] * max(0, size - len(groups))
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def chunk(kind, data, length=None):
    return kind + struct.pack(">I", len(data) if length is None else length) + data


def header(fmt, tracks, division, extra=b""):
    return chunk(b"MThd", struct.pack(">HHH", fmt, tracks, division) + extra)


END = b"\x00\xff\x2f\x00"
TEMPO = b"\x00\xff\x51\x03\x07\xa1\x20"

seeds = {
    # Running status, across a meta event too; sysex; a longer delta.
    "format1_running_status": header(1, 2, 480)
    + chunk(b"MTrk", TEMPO + b"\x00\xff\x58\x04\x04\x02\x18\x08" + END)
    + chunk(b"MTrk", b"\x00\x90\x3c\x64" + number(240) + b"\x3e\x50\x00\xff\x01\x02hi"
            + b"\x10\x3c\x00\x00\xf0\x05\x7e\x7f\x09\x01\xf7" + number(96, 3) + b"\xc0\x05"
            + b"\x00\xe0\x00\x40" + END),
    # SMPTE time, 25 frames of 40 ticks, in format 2: a tempo each.
    "smpte_format2": header(2, 2, 0xE728)
    + chunk(b"MTrk", TEMPO + b"\x00\x91\x40\x7f\x19\x81\x40\x00" + END)
    + chunk(b"MTrk", b"\x00\xff\x51\x03\x0f\x42\x40\x05\x92\x30\x01\x05\x30\x00" + END),
    # A longer header, a chunk of another kind, a last track without End of Track.
    "long_header_other_chunk": header(0, 1, 96, b"\x00\x00\x00\x00")
    + chunk(b"XFIH", b"\x01\x02\x03")
    + chunk(b"MTrk", b"\x00\x90\x3c\x40\x60\x80\x3c\x40"),
    # A header that counts one track of two, and bytes after the last chunk.
    "track_count_low": header(1, 1, 0x7FFF)
    + chunk(b"MTrk", b"\x00\xff\x03\x01a" + END)
    + chunk(b"MTrk", b"\x83\x00\xb0\x07\x64\x00\xf7\x02\x01\x02" + END + b"\x00")
    + b"\x00\x00\x00",
    # Two songs joined, a tempo of 0, data bytes above 127.
    "joined_zero_tempo_high_data": header(0, 1, 0x7000)
    + chunk(b"MTrk", b"\x00\xff\x51\x03\x00\x00\x00\x00\x90\x3c\xcc" + number(1 << 20)
            + b"\xb0\x07\xff" + END)
    + header(0, 1, 480)
    + chunk(b"MTrk", b"\x00\xff\x51\x03\x00\x00\x01\x00\x90\x40\x40\x01\x40\x00" + END),
}



def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def riff_midi(midi, before=b"", after=b""):
    body = b"RMID" + before + riff_chunk(b"data", midi) + after
    return b"RIFF" + struct.pack("<I", len(body)) + body


# RIFF MIDI: the first seed in a data chunk of odd length, a title of odd
# length before it and another chunk after.
seeds["riff_title_before_and_after"] = riff_midi(
    seeds["format1_running_status"],
    riff_chunk(b"LIST", b"INFO" + riff_chunk(b"INAM", b"Song\0") + b"\0"),
    riff_chunk(b"DISP", b"abc"))

os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
