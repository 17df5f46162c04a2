"""What the module refuses: a ValueError that says why, and nothing written anywhere."""

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import boxblur
from pixels import random_pixels

A = random_pixels(8, 6)


def read_only():
    out = np.zeros_like(A)
    out.flags.writeable = False
    return out


# name, input, extra arguments, the message's gist
ARRAYS = [
    ("list", A.tolist(), {}, "must be a NumPy array, not list"),
    ("bytes", A.tobytes(), {}, "must be a NumPy array, not bytes"),
    ("memoryview", memoryview(A), {}, "must be a NumPy array, not memoryview"),
    ("two dimensions", A[..., 0], {}, r"shape \(height, width, 4\), not \(8, 6\)"),
    ("four dimensions", A[None], {}, r"not \(1, 8, 6, 4\)"),
    ("three channels", A[..., :3], {}, r"not \(8, 6, 3\)"),
    ("uint16", A.astype(np.uint16), {}, "must hold uint8, not uint16"),
    ("int8", A.astype(np.int8), {}, "must hold uint8, not int8"),
    ("bool", A > 9, {}, "must hold uint8, not bool"),
    ("float32", A.astype(np.float32), {}, "must hold uint8, not float32"),
    ("object", A.astype(object), {}, "must hold uint8, not object"),
    ("every other pixel", A[:, ::2], {}, "4 bytes together"),
    ("channels reversed", A[..., ::-1], {}, "4 bytes together"),
    ("columns for rows", A.transpose(1, 0, 2), {}, "4 bytes together"),
    ("fortran order", np.asfortranarray(A), {}, "4 bytes together"),
    ("one pixel broadcast", np.broadcast_to(A[:1, :1], A.shape), {}, "4 bytes together"),
    ("rows upside down", A[::-1], {}, "rows forward in memory.*not -24"),
    ("one row for all", np.broadcast_to(A[:1], A.shape), {}, "rows forward in memory.*not 0"),
    ("rows overlapping", as_strided(A, A.shape, (20, 4, 1)), {}, "rows forward in memory.*not 20"),
    ("rows too far apart", as_strided(A[:1], (2, 1, 4), (2**31, 4, 1)), {}, "rows forward"),
    ("out a list", A, {"out": np.zeros_like(A).tolist()}, "out must be a NumPy array"),
    ("out of another shape", A, {"out": np.zeros((8, 7, 4), np.uint8)}, "out must have the shape"),
    ("out of another dtype", A, {"out": np.zeros(A.shape, np.int16)}, "out must hold uint8"),
    ("out every other pixel", A, {"out": np.zeros((8, 12, 4), np.uint8)[:, ::2]}, "out must keep"),
    ("out read-only", A, {"out": read_only()}, "out must be writable"),
    ("unknown alpha", A, {"alpha": "STRAIGHT"}, "alpha must be 'straight' or 'weighted'"),
    ("negative threads", A, {"threads": -1}, "threads must be 0 to 2147483647, not -1"),
    ("too many threads", A, {"threads": 2**31}, "threads must be 0 to"),
    ("radius past 32 bits", A, {"radius": 2**31}, "radius must be -2147483648 to 2147483647"),
    ("radius below 32 bits", A, {"radius": -2**31 - 1}, "radius must be"),
]


def blurs(**arguments):
    radius = arguments.pop("radius", 2)
    return [lambda a: boxblur.running_sum(a, radius, **arguments),
            lambda a: boxblur.three_pass(a, radius, **arguments)]


@pytest.mark.parametrize("name,a,arguments,message", ARRAYS, ids=[case[0] for case in ARRAYS])
def test_refuses_with_a_reason(name, a, arguments, message):
    before = A.copy()
    out = arguments.get("out")
    out_before = np.array(out, copy=True) if isinstance(out, np.ndarray) else None
    for blur in blurs(**arguments):
        with pytest.raises(ValueError, match=message):
            blur(a)
    assert np.array_equal(A, before)
    if out_before is not None:
        assert np.array_equal(out, out_before)


@pytest.mark.parametrize("iterations,message", [(101, "iterations must be .* to 100, not 101"),
                                                (-2**31 - 1, "iterations must be")])
def test_refuses_iteration_counts_past_the_tools(iterations, message):
    with pytest.raises(ValueError, match=message):
        boxblur.running_sum(A, 2, iterations)


IMAGE = random_pixels(10, 10)
OVERLAPS = [
    ("out is a", IMAGE, IMAGE),
    ("out the same bytes, another array", IMAGE, IMAGE[:, :, :]),
    ("out one row down", IMAGE[:-1], IMAGE[1:]),
    ("out one pixel on", IMAGE[:, :-1], IMAGE[:, 1:]),
    # No byte shared, but the spans from first to last byte meet.
    ("rows interleaved", IMAGE[::2], IMAGE[1::2]),
    ("left and right halves", IMAGE[:, :5], IMAGE[:, 5:]),
]


@pytest.mark.parametrize("name,a,out", OVERLAPS, ids=[case[0] for case in OVERLAPS])
def test_refuses_an_out_that_meets_the_input(name, a, out):
    before = IMAGE.copy()
    for blur in blurs(out=out):
        with pytest.raises(ValueError, match="out must not share memory with a"):
            blur(a)
    assert np.array_equal(IMAGE, before)


# arguments, the whole message: one line that names the argument and the type it was given,
# never the image's repr.
WRONG_TYPES = [
    ({"radius": 1.5}, "radius must be an int, not float"),
    ({"radius": "3"}, "radius must be an int, not str"),
    ({"radius": None}, "radius must be an int, not NoneType"),
    ({"radius": np.float64(2)}, "radius must be an int, not numpy.float64"),
    ({"radius": A}, "radius must be an int, not numpy.ndarray"),
    ({"threads": 2.0}, "threads must be an int, not float"),
    ({"alpha": None}, "alpha must be a str, not NoneType"),
    ({"alpha": b"weighted"}, "alpha must be a str, not bytes"),
]


@pytest.mark.parametrize("arguments,message", WRONG_TYPES,
                         ids=[f"{next(iter(a))}={type(next(iter(a.values()))).__name__}"
                              for a, _ in WRONG_TYPES])
def test_arguments_of_the_wrong_type_are_one_line_type_errors(arguments, message):
    for blur in blurs(**arguments):
        with pytest.raises(TypeError) as raised:
            blur(A)
        assert str(raised.value) == message


def test_iterations_of_the_wrong_type_are_one_line_type_errors():
    with pytest.raises(TypeError) as raised:
        boxblur.running_sum(A, 2, iterations="2")
    assert str(raised.value) == "iterations must be an int, not str"


def test_integers_past_64_bits_are_out_of_range():
    for blur in blurs(radius=2**70):
        with pytest.raises(ValueError, match=f"radius must be -2147483648 to 2147483647, not {2**70}$"):
            blur(A)


def test_numpy_integers_are_integers():
    want = boxblur.running_sum(A, 3, 2)
    assert np.array_equal(boxblur.running_sum(A, np.int64(3), np.uint8(2), np.int32(1)), want)


CANVAS = random_pixels(19, 8)
TOUCHING = [
    # a's last byte is the one just before out's first: they share none.
    ("out in the rows after a", CANVAS[:9], CANVAS[9:18]),
    ("out in the rows before a", CANVAS[10:], CANVAS[1:10]),
    ("out starting beside a's last pixel", CANVAS[:10, :4], CANVAS[9:, 4:]),
]


@pytest.mark.parametrize("name,a,out", TOUCHING, ids=[case[0] for case in TOUCHING])
def test_takes_an_out_that_only_touches_the_input(name, a, out):
    want = [blur(a.copy()) for blur in blurs()]
    before = a.copy()
    for blur, wanted in zip(blurs(out=out), want):
        assert blur(a) is out
        assert np.array_equal(out, wanted)
        assert np.array_equal(a, before)
