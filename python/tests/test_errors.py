"""Errors as exceptions with the command line's messages and their fields; warnings
through the warnings module; a timeout and Ctrl-C stop the run with its results."""
import _thread
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import sfsim
from conftest import SFSIM_EXE


def command_line_error(args):
    done = subprocess.run([SFSIM_EXE, "run", *map(str, args), "--quiet"], capture_output=True,
                          text=True)
    lines = [l for l in done.stderr.splitlines() if not l.startswith("sfsim: warning:")]
    assert lines and lines[0].startswith("sfsim: "), done.stderr
    return done.returncode, lines[0][len("sfsim: "):]


@pytest.mark.parametrize("model, options, cli_options", [
    ("bad_line.json", {}, []),
    ("unknown_sfunction.json", {}, []),
    ("sources.json", {"set": {"nothing.2": 1}}, ["--set", "nothing.2=1"]),
])
def test_model_errors_say_what_the_command_line_says(models, model, options, cli_options):
    status, message = command_line_error([models / model, *cli_options])
    assert status == 2
    with pytest.raises(sfsim.ModelError) as caught:
        sfsim.run(models / model, **options)
    assert str(caught.value) == message
    assert isinstance(caught.value, sfsim.Error)


def test_a_model_dict_with_a_fault_names_its_place():
    with pytest.raises(sfsim.ModelError, match=r'model dict:\d+: block \'a\': unknown built-in "Nonesuch"'):
        sfsim.run({"simulation": {"stop": 1}, "blocks": [{"name": "a", "block": "Nonesuch"}]})
    with pytest.raises(sfsim.ModelError, match="no variable 'q' in the workspace; the run logged y"):
        sfsim.run({"simulation": {"stop": 1},
                   "blocks": [{"name": "c", "block": "Constant"},
                              {"name": "log", "block": "ToWorkspace", "variable": "y"}],
                   "lines": [{"from": "c", "to": "log"}]}, vars=["q"])
    with pytest.raises(sfsim.ModelError):
        sfsim.check({"simulation": {"stop": 1}, "blocks": [{"name": "a", "block": "Nonesuch"}]})


def test_a_block_error_carries_the_block_the_time_and_the_results(models, test_plugins):
    status, message = command_line_error([models / "failing_block.json", "--plugins", test_plugins])
    assert status == 1
    with pytest.raises(sfsim.BlockError) as caught:
        sfsim.run(models / "failing_block.json", plugins=test_plugins)
    e = caught.value
    assert str(e) == message
    assert (e.block, e.sfunction, e.message) == ("f", "e2e_failer", "failing as told")
    assert e.time == pytest.approx(0.5)
    # The log up to the step that failed, as the command line still writes it.
    assert e.results["y"].time[-1] == pytest.approx(0.5)
    assert isinstance(e, sfsim.Error)


def test_a_failing_input_variable_is_a_model_error_while_compiling():
    # Every fault found while compiling is a model error (the command line exits 2),
    # a block's own told in its words.
    model = {"simulation": {"stop": 1},
             "blocks": [{"name": "src", "block": "FromWorkspace", "variable": "u"}]}
    with pytest.raises(sfsim.ModelError) as caught:
        sfsim.run(model)
    assert "block 'src' (FromWorkspace): " in str(caught.value)
    assert "no variable 'u' in the workspace" in str(caught.value)


def test_compile_warnings_go_through_the_warnings_module():
    model = {"simulation": {"stop": 1, "step": 1},
             "blocks": [{"name": "log", "block": "ToWorkspace", "variable": "y"}]}
    with pytest.warns(sfsim.SimWarning, match="log"):
        out = sfsim.run(model)
    assert out["y"].values.shape == (2, 1)


def test_the_command_lines_model_warnings_come_from_run_and_check():
    # A varsink whose window lies after the run's end keeps nothing.
    model = {"simulation": {"stop": 10, "step": 1},
             "blocks": [{"name": "u", "block": "Constant"},
                        {"name": "log", "sfunction": "varsink",
                         "parameters": ["y", 1, 20, 30, 1, 1]}],
             "lines": [{"from": "u", "to": "log"}]}
    said = "block 'log' (varsink): its window 20 to 30 and decimation 1 keep no record"
    for call in (sfsim.run, sfsim.check):
        with pytest.warns(sfsim.SimWarning) as caught:
            call(model)
        assert any(said in str(w.message) for w in caught), call.__name__


def test_block_warnings_go_through_the_warnings_module(tmp_path, capfd):
    model = {"simulation": {"stop": 3, "step": 1},
             "blocks": [{"name": "src", "block": "FromWorkspace", "variable": "u"},
                        {"name": "out", "block": "ToAudio", "file": str(tmp_path / "x.wav"),
                         "rate": 1}],
             "lines": [{"from": "src", "to": "out"}]}
    with pytest.warns(sfsim.SimWarning) as caught:
        sfsim.run(model, inputs={"u": np.array([0.5, 2.0, -3.0, 0.0])})
    assert [str(w.message) for w in caught] == [
        "block 'out' (ToAudio): 2 of 4 samples were outside [-1, 1] and were clipped"]
    assert "clipped" not in capfd.readouterr().err


def test_a_timeout_stops_the_run_with_its_results(models):
    began = time.monotonic()
    with pytest.raises(sfsim.RunTimeout, match=r"stopped after 0\.2 s at t = ") as caught:
        sfsim.run(models / "long_run.json", timeout=0.2)
    assert time.monotonic() - began < 1.5
    assert caught.value.time > 0 and len(caught.value.results["y"]) > 0


def interrupt_main():
    _thread.interrupt_main()


def sigint_main():
    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)


@pytest.mark.parametrize("send", [interrupt_main, sigint_main])
def test_ctrl_c_stops_a_long_run_within_a_second_with_partial_results(models, send):
    sent = []
    timer = threading.Timer(0.3, lambda: (sent.append(time.monotonic()), send()))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt) as caught:
            sfsim.run(models / "long_run.json")
        raised = time.monotonic()
    finally:
        timer.cancel()
    assert isinstance(caught.value, sfsim.RunInterrupted)
    assert raised - sent[0] < 1.0
    e = caught.value
    assert e.time > 0 and str(e).startswith("interrupted at t = ")
    y = e.results["y"]
    assert len(y) > 0 and y.time[-1] <= e.time


def test_progress_calls_a_function_with_the_fraction_done():
    seen = []
    model = {"simulation": {"stop": 5e5, "step": 1},
             "blocks": [{"name": "c", "block": "Constant"},
                        {"name": "g", "block": "Gain", "gain": 2}],
             "lines": [{"from": "c", "to": "g"}]}
    sfsim.run(model, progress=seen.append)
    assert seen and seen[-1] == 1.0
    assert all(0 <= a <= b <= 1 for a, b in zip(seen, seen[1:]))


def test_progress_draws_a_bar_on_a_terminal_and_clears_it():
    # A child whose standard error is a terminal; a run that outlasts a few redraws.
    model = {"simulation": {"stop": 1e10, "step": 1},
             "blocks": [{"name": "c", "block": "Constant"},
                        {"name": "g", "block": "Gain", "gain": 2}],
             "lines": [{"from": "c", "to": "g"}]}
    script = ("import sfsim, sys\n"
              f"try: sfsim.run({model!r}, progress=True, timeout=1.0)\n"
              "except sfsim.RunTimeout: sys.stdout.write('stopped')\n")
    leader, follower = os.openpty()
    try:
        child = subprocess.Popen([sys.executable, "-c", script], stderr=follower,
                                 stdout=subprocess.PIPE, text=True)
        os.close(follower)
        drawn = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the child has closed the terminal
                break
            if not chunk:
                break
            drawn += chunk
        assert child.wait(timeout=30) == 0
        assert child.stdout.read() == "stopped"
    finally:
        os.close(leader)
    text = drawn.decode()
    lines = text.split("\r")
    assert any(line.startswith("[") and "% " in line and "elapsed" in line for line in lines), text
    assert lines[-1] == "" and lines[-2].strip() == "", "the bar is cleared at the end"
