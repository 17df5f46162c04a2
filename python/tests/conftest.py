"""Finds the module as built: BOXBLUR_MODULE_DIR (ctest sets it), else build/python."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODULE_DIR = os.environ.get("BOXBLUR_MODULE_DIR", os.path.join(ROOT, "build", "python"))
sys.path.insert(0, MODULE_DIR)

import boxblur  # noqa: E402  (only once the path is set)

# A module of the same name found elsewhere would test something else.
assert os.path.dirname(os.path.abspath(boxblur.__file__)) == os.path.abspath(MODULE_DIR), \
    boxblur.__file__
