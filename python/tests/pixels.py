"""Random images, and the command-line tool's blur of them for the module to match."""

import os
import struct
import subprocess
import zlib

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("BOXBLUR_PROGRAM", os.path.join(ROOT, "build", "boxblur"))


def random_pixels(height, width, seed=1):
    return np.random.default_rng(seed).integers(0, 256, (height, width, 4), dtype=np.uint8)


def png(bgra):
    """An 8-bit RGBA PNG of a BGRA array, every row unfiltered."""
    height, width, _ = bgra.shape
    rows = np.zeros((height, 1 + 4 * width), np.uint8)
    rows[:, 1:] = bgra[..., [2, 1, 0, 3]].reshape(height, -1)

    def chunk(kind, data):
        checksum = zlib.crc32(kind + data)
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", checksum)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows.tobytes(), 1)) + chunk(b"IEND", b""))


def tool_blur(bgra, *options):
    """The tool's result for `bgra`, PNG in through a pipe and raw BGRA out."""
    done = subprocess.run([PROGRAM, "--quiet", "--format", "bgra", *options, "-", "-"],
                          input=png(bgra), capture_output=True, check=False)
    assert (done.returncode, done.stderr) == (0, b"")
    return np.frombuffer(done.stdout, np.uint8).reshape(bgra.shape)


def tool_has_option(option):
    done = subprocess.run([PROGRAM, "--help"], capture_output=True, check=True, text=True)
    return option in done.stdout
