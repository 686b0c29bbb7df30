"""cmake --install puts a package that runs on its own: module, array runtime, plug-ins."""
import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("SFSIM_BUILD_DIR")
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")


def clean_env(site):
    """Nothing of the build tree's environment but the package's folder (and, in the
    sanitizer build, what preloads the sanitizers' runtime)."""
    env = {"PYTHONPATH": str(site), "PATH": os.environ["PATH"]}
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "PYTHONMALLOC"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


@pytest.mark.skipif(not BUILD_DIR, reason="SFSIM_BUILD_DIR (the build tree) is not set")
def test_the_installed_package_runs_a_model_by_itself(tmp_path, examples):
    subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", str(tmp_path), "--component",
                    "python"], check=True, capture_output=True)
    site = tmp_path / "lib" / "python3" / "dist-packages"
    assert (site / "sfsim" / "plugins" / "Ringset.so").exists()
    script = ("import sfsim, sys; out = sfsim.run(sys.argv[1]); "
              "assert sfsim.__file__.startswith(sys.argv[2]), sfsim.__file__; "
              "print(len(out['y']))")
    done = subprocess.run([sys.executable, "-c", script, str(examples / "typical_run.json"),
                           str(site)], env=clean_env(site),
                          capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "17"
