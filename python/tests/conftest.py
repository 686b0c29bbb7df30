"""Where the tests find the sfsim command, the repository's models and the test plug-ins
(set by CTest; by default the build tree beside the sources)."""
import os
import pathlib

import pytest

SOURCE_DIR = pathlib.Path(
    os.environ.get("SFSIM_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SFSIM_EXE = os.environ.get("SFSIM_EXE", str(SOURCE_DIR / "build" / "bin" / "sfsim"))
# Under AddressSanitizer (the sanitizer build's tests) freed memory is held back for a
# while, so the resident size says nothing about leaks there.
SANITIZED = os.environ.get("SFSIM_SANITIZED") == "1"
TEST_PLUGIN_DIR = os.environ.get("SFSIM_TEST_PLUGIN_DIR",
                                 str(SOURCE_DIR / "build" / "tests" / "e2e" / "plugins"))


@pytest.fixture
def examples():
    return SOURCE_DIR / "examples"


@pytest.fixture
def models():
    return SOURCE_DIR / "tests" / "models"


@pytest.fixture
def test_plugins():
    if not os.path.exists(os.path.join(TEST_PLUGIN_DIR, "e2e_failer.so")):
        pytest.skip("the test plug-ins are not built")
    return TEST_PLUGIN_DIR
