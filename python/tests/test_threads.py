"""Python threads go on while a blur runs, and forked children blur after threaded parents."""

import multiprocessing
import sys
import threading

import numpy as np

import boxblur
from pixels import random_pixels


def test_other_threads_run_python_while_a_blur_runs():
    # With a switch interval of minutes the interpreter never takes the lock from this thread:
    # the ticker can run only while the blur has let the lock go.
    a = random_pixels(2048, 2048)
    ticks = 0
    stop = threading.Event()

    def tick():
        nonlocal ticks
        while not stop.is_set():
            ticks += 1
            stop.wait(0.001)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(600)
    ticker = threading.Thread(target=tick)
    try:
        ticker.start()
        before = ticks
        boxblur.running_sum(a, 20, 4, threads=1)
        during = ticks - before
    finally:
        stop.set()
        ticker.join()
        sys.setswitchinterval(interval)
    assert during > 0


def blur_in_child(a):
    return boxblur.three_pass(a, 7, threads=4)


def test_a_forked_child_blurs_after_its_parent_used_threads():
    # 2^21 pixels: enough for four threads, whose pool the child inherits without its threads.
    a = random_pixels(1024, 2048)
    want = boxblur.three_pass(a, 7, threads=4)
    with multiprocessing.get_context("fork").Pool(1) as pool:
        got = pool.apply_async(blur_in_child, (a,)).get(timeout=60)
    assert np.array_equal(got, want)
