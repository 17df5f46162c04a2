"""The module's bytes are the command-line tool's, for both filters, any layout and thread count."""

import numpy as np
import pytest

import boxblur
from pixels import random_pixels, tool_blur, tool_has_option

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def module_blur(filter_name, a, radius, iterations, **options):
    if filter_name == "running-sum":
        return boxblur.running_sum(a, radius, iterations, **options)
    return boxblur.three_pass(a, radius, **options)


def tool_result(filter_name, a, radius, iterations, *options):
    counts = ["--iterations", str(iterations)] if filter_name == "running-sum" else []
    return tool_blur(a, "--filter", filter_name, "--radius", str(radius), *counts, *options)


CASES = [
    # filter, height, width, radius, iterations
    ("running-sum", 23, 37, 1, 1),
    ("running-sum", 50, 64, 4, 3),
    ("running-sum", 9, 300, 60, 1),  # the box wider than the image is high
    ("running-sum", 1, 1, 3, 2),
    ("running-sum", 31, 17, 2, 100),  # the most iterations
    ("running-sum", 16, 16, INT32_MAX, 1),
    ("running-sum", 20, 20, INT32_MIN, 1),  # radius <= 0 and iterations <= 0 copy
    ("running-sum", 20, 20, 5, 0),
    ("three-pass", 23, 37, 1, 1),  # passes of radius 0 left out: one pass of radius 1
    ("three-pass", 50, 64, 2, 1),
    ("three-pass", 50, 64, 7, 1),
    ("three-pass", 8, 500, 60, 1),
    ("three-pass", 16, 16, INT32_MAX, 1),
    ("three-pass", 20, 20, 0, 1),
    # Large enough for several threads to be started.
    ("running-sum", 1024, 2048, 9, 2),
    ("three-pass", 1024, 2048, 9, 1),
]


@pytest.mark.parametrize("filter_name,height,width,radius,iterations", CASES)
def test_matches_the_tool_on_any_thread_count(filter_name, height, width, radius, iterations):
    a = random_pixels(height, width)
    before = a.copy()
    want = tool_result(filter_name, a, radius, iterations)
    for threads in (1, 4, 0):
        got = module_blur(filter_name, a, radius, iterations, threads=threads)
        assert got.dtype == np.uint8 and got.shape == a.shape and got.flags.c_contiguous
        assert got.tobytes() == want.tobytes(), f"threads={threads}"
    assert np.array_equal(a, before)


def spread_rows(height, width):
    """Rows 4 x width + 3 bytes apart from an odd address: no pixel is 4-byte aligned."""
    rows = np.random.default_rng(3).integers(0, 256, (height, 4 * width + 3), dtype=np.uint8)
    return rows[:, 1:1 + 4 * width].reshape(height, width, 4)


VIEWS = {
    "window of a larger image": lambda: random_pixels(60, 40)[10:50, 5:30],
    "odd stride, unaligned": lambda: spread_rows(33, 21),
    "one row of a flipped image": lambda: random_pixels(9, 30)[::-1][:1],
    "one column of a mirrored image": lambda: random_pixels(30, 9)[:, ::-1][:, :1],
    "every other row": lambda: random_pixels(40, 20)[::2],
}


@pytest.mark.parametrize("filter_name", ["running-sum", "three-pass"])
@pytest.mark.parametrize("view", VIEWS.values(), ids=VIEWS.keys())
def test_blurs_views_where_they_lie_and_writes_into_out(filter_name, view):
    a = view()
    assert not a.flags.owndata
    want = tool_result(filter_name, np.ascontiguousarray(a), 3, 2)
    assert module_blur(filter_name, a, 3, 2).tobytes() == want.tobytes()

    # Into a window of a larger array: that window's bytes and none around it.
    height, width, _ = a.shape
    canvas = np.full((height + 4, width + 6, 4), 77, np.uint8)
    out = canvas[2:2 + height, 3:3 + width]
    assert module_blur(filter_name, a, 3, 2, out=out) is out
    assert out.tobytes() == want.tobytes()
    canvas[2:2 + height, 3:3 + width] = 77
    assert (canvas == 77).all()


@pytest.mark.parametrize("shape", [(0, 5, 4), (5, 0, 4), (0, 0, 4)])
def test_empty_images_give_empty_images(shape):
    a = np.zeros(shape, np.uint8)
    assert boxblur.running_sum(a, 3).shape == shape
    out = np.zeros(shape, np.uint8)
    assert boxblur.three_pass(a, 3, out=out) is out


@pytest.mark.skipif(not tool_has_option("--alpha"), reason="the tool has no --alpha yet")
@pytest.mark.parametrize("filter_name,radius,iterations",
                         [("running-sum", 3, 2), ("three-pass", 5, 1)])
def test_weighted_alpha_matches_the_tool(filter_name, radius, iterations):
    a = random_pixels(40, 50, seed=5)
    a[::3, :, 3] = 0  # transparent rows, whose colours must lend nothing
    a[1::3, :, 3] = 255
    want = tool_result(filter_name, a, radius, iterations, "--alpha", "weighted")
    for threads in (1, 0):
        got = module_blur(filter_name, a, radius, iterations, threads=threads, alpha="weighted")
        assert got.tobytes() == want.tobytes()
