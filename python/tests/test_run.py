"""sfsim.run against the sfsim command: the same numbers, bit for bit, and the logs'
shapes; FromWorkspace fed from numpy arrays."""
import subprocess

import numpy as np
import pytest
import scipy.io
import scipy.signal

import sfsim
from bankmodel import LEAD, bank_tf, model, padded
from conftest import SFSIM_EXE


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    assert a.dtype == b.dtype and a.shape == b.shape, (a.dtype, a.shape, b.dtype, b.shape)
    assert np.ascontiguousarray(a).tobytes() == np.ascontiguousarray(b).tobytes()


def command_line_workspace(model_path, tmp_path):
    mat = tmp_path / "out.mat"
    subprocess.run([SFSIM_EXE, "run", str(model_path), "-o", str(mat), "--quiet"], check=True)
    return {k: v for k, v in scipy.io.loadmat(mat).items() if not k.startswith("__")}


def test_typical_run_equals_the_command_lines_mat_file(examples, tmp_path):
    # varsink format 1 of complex scalars: one struct of Time (R x 1) and Value (R x 1 cell).
    ref = command_line_workspace(examples / "typical_run.json", tmp_path)
    out = sfsim.run(examples / "typical_run.json")
    assert sorted(out) == sorted(ref) == ["u", "y"]
    for name in out:
        log = out[name]
        assert isinstance(log, sfsim.Log) and log.form == "varsink 1"
        time = ref[name]["Time"][0, 0].reshape(-1)
        cells = ref[name]["Value"][0, 0].reshape(-1)
        assert len(log) == len(time) == 17
        same_bits(log.time, time)
        same_bits(log.values, np.stack([c.reshape(-1) for c in cells]))
        assert log.values.shape == (17, 1) and log.values.dtype == np.complex128


def test_structure_with_time_and_composite_records_equal_the_mat_file(examples, tmp_path):
    # ToWorkspace logs (complex, viewed without a copy where real) and varsink format 3 of
    # ResParam records (dicts of stacked fields).
    ref = command_line_workspace(examples / "transfer_function.json", tmp_path)
    out = sfsim.run(examples / "transfer_function.json")
    assert sorted(out) == sorted(ref) == ["P", "u", "y"]
    for name in ("u", "y"):
        log = out[name]
        assert log.form == "structure with time" and log.block == f"log_{'input' if name == 'u' else 'output'}"
        same_bits(log.time, ref[name]["time"][0, 0].reshape(-1))
        same_bits(log.values, ref[name]["signals"][0, 0]["values"][0, 0])
    records = [c for c in ref["P"].reshape(-1) if c.size]
    P = out["P"]
    assert P.form == "varsink 3" and P.time is None and len(P) == len(records) == 1
    assert sorted(P.values) == ["d", "r", "w", "z"]
    for field in P.values:
        same_bits(P.values[field], np.stack([r[field][0, 0].reshape(-1) for r in records]))


def test_real_logs_are_views_of_the_engines_storage():
    out = sfsim.run({"simulation": {"stop": 3, "step": 1},
                     "blocks": [{"name": "c", "block": "Constant", "value": [1, 2]},
                                {"name": "log", "block": "ToWorkspace", "variable": "y"}],
                     "lines": [{"from": "c", "to": "log"}]})
    y = out["y"]
    assert y.values.base is not None and not y.values.flags.owndata
    assert y.values.shape == (4, 2) and y.values.flags.f_contiguous
    np.testing.assert_array_equal(y.values, [[1, 2]] * 4)
    np.testing.assert_array_equal(y.time, [0, 1, 2, 3])


def test_set_stop_and_vars_mean_what_the_command_line_options_mean(examples, tmp_path):
    mat = tmp_path / "out.mat"
    subprocess.run([SFSIM_EXE, "run", str(examples / "typical_run.json"), "--set",
                    "log_output.1=z", "--set", "angles.value=[0, 0.5, 1, 1.5]", "--stop", "5",
                    "--vars", "z", "-o", str(mat), "--quiet"], check=True)
    ref = scipy.io.loadmat(mat)
    out = sfsim.run(examples / "typical_run.json", set={"log_output.1": "z",
                    "angles.value": np.array([0, 0.5, 1, 1.5])}, stop=5, vars=["z"])
    assert list(out) == ["z"]
    same_bits(out["z"].time, ref["z"]["Time"][0, 0].reshape(-1)[:6])
    same_bits(out["z"].values,
              np.stack([c.reshape(-1) for c in ref["z"]["Value"][0, 0].reshape(-1)[:6]]))


def play(inputs, keys):
    model = {"simulation": {"stop": 4, "step": 1},
             "blocks": [{"name": "src", "block": "FromWorkspace", "variable": "u", **keys},
                        {"name": "log", "block": "ToWorkspace", "variable": "y"}],
             "lines": [{"from": "src", "to": "log"}]}
    return sfsim.run(model, inputs=inputs)


@pytest.mark.parametrize("given, keys, expected", [
    # one row per hit, then held or zero
    (np.array([1.0, 2, 3]), {"after": "hold"}, [[1], [2], [3], [3], [3]]),
    (np.array([1.0, 2, 3]), {}, [[1], [2], [3], [0], [0]]),
    # times: the last sample reached; width 2 from the columns
    ((np.array([0, 1.5, 3]), np.array([[1, 10], [2, 20], [3, 30]])),
     {"interpolation": "zoh", "after": "hold"}, [[1, 10], [1, 10], [2, 20], [3, 30], [3, 30]]),
    # times: interpolated and extrapolated on the line through the samples
    ((np.array([1.0, 3]), np.array([2.0, 6])), {"after": "linear"}, [[0], [2], [4], [6], [8]]),
    # complex, from a non-contiguous column view and integers turned into times
    ((np.arange(5), (np.arange(10) * (1 + 1j))[::2]), {},
     [[0], [2 + 2j], [4 + 4j], [6 + 6j], [8 + 8j]]),
])
def test_inputs_feed_from_workspace_blocks(given, keys, expected):
    out = play({"u": given}, keys)
    assert "u" not in out, "inputs are not results"
    np.testing.assert_array_equal(out["y"].values, np.array(expected))
    assert np.iscomplexobj(out["y"].values) == np.iscomplexobj(np.array(expected))


# The bank's parameters are logged once, on purpose: the varsink warning is expected.
@pytest.mark.filterwarnings("ignore::sfsim.SimWarning")
def test_filtering_random_complex_samples_equals_lfilter_of_the_banks_transfer_function():
    rng = np.random.default_rng(30)
    n = 10**5
    x = rng.standard_normal(n) + 1j * rng.standard_normal(n)
    out = sfsim.run(model(n), inputs={"u": padded(x)})
    P = out["P"].values
    b, a = bank_tf(P["z"][0], P["w"][0], P["r"][0], P["d"][0])
    ref = scipy.signal.lfilter(b, a, x)
    y = out["y"].values[LEAD:, 0]
    assert y.shape == (n,)
    assert np.max(np.abs(y - ref)) <= 1e-12 * np.max(np.abs(ref))
