"""check, blocks, block_help and response; and no memory kept over many runs."""
import gc

import numpy as np
import pytest
import scipy.signal

import sfsim
from bankmodel import DEN, NUM
from conftest import SANITIZED


def test_check_describes_the_compiled_model(examples):
    d = sfsim.check(examples / "typical_run.json")
    assert (d["start"], d["stop"], d["step"], d["steps"]) == (0, 16, 1, 17)
    names = [b["name"] for b in d["blocks"]]
    assert names[:2] == ["angles", "angle_vector"] and len(names) == 13
    assert sorted(d["order"]) == sorted(names)
    assert [d["order"].index(b["name"]) for b in d["blocks"]] == [b["order"] for b in d["blocks"]]
    bank = d["blocks"][names.index("bank")]
    assert bank["sfunction"] == "Ringset" and bank["sample_time"] == 1
    assert [(p["type"], p["complex"], p["width"]) for p in bank["inputs"]] == [
        ("double", True, 1), ("ResParam", False, 1), ("double", False, 1),
        ("CpxVector", False, 1), ("double", False, 1)]
    assert bank["inputs"][0]["direct_feedthrough"] and not bank["inputs"][1]["direct_feedthrough"]
    # The bank's input sample comes from the tone, through a direct feedthrough port.
    assert d["order"].index("tone") < d["order"].index("bank")
    angles = d["blocks"][0]
    assert angles["block"] == "Constant" and angles["outputs"][0]["width"] == 4


def test_blocks_and_their_help():
    listed = {b["name"]: b for b in sfsim.blocks()}
    assert listed["Ringset"]["kind"] == "sfunction" and len(listed["Ringset"]["parameters"]) == 4
    assert listed["FromWorkspace"]["kind"] == "block"
    assert listed["FromWorkspace"]["parameters"][0] == "variable"
    assert "Ringset" in sfsim.block_help("Ringset")
    assert "variable" in sfsim.block_help("FromWorkspace")
    with pytest.raises(ValueError, match="Ringset"):
        sfsim.block_help("Ringsett")


def test_response_of_a_transfer_function_and_of_the_bank_that_realises_it(examples):
    f = np.linspace(0, 0.5, 33)
    _, ref = scipy.signal.freqz(NUM, DEN, worN=2 * np.pi * f)
    h = sfsim.response({"num": NUM, "den": DEN}, f)
    assert h.dtype == np.complex128 and h.shape == f.shape
    np.testing.assert_allclose(h, ref, rtol=1e-12)
    np.testing.assert_allclose(sfsim.response((NUM, DEN), f), ref, rtol=1e-12)
    # The ResParam polecast made of the same transfer function, logged by the example.
    P = sfsim.run(examples / "transfer_function.json")["P"]
    np.testing.assert_allclose(sfsim.response(P, f), ref, rtol=1e-9)
    with pytest.raises(ValueError, match="neither a ResParam"):
        sfsim.response({"a": 1}, f)


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer holds freed memory back")
def test_a_thousand_runs_keep_no_memory(examples):
    x = np.arange(64.0) + 1j
    model = {"simulation": {"stop": 63, "step": 1},
             "blocks": [{"name": "src", "block": "FromWorkspace", "variable": "u"},
                        {"name": "log", "block": "ToWorkspace", "variable": "y"},
                        {"name": "re", "block": "ComplexToRealImag"},
                        {"name": "log_re", "block": "ToWorkspace", "variable": "r"}],
             "lines": [{"from": "src", "to": "log"}, {"from": "src", "to": "re"},
                       {"from": "re:0", "to": "log_re"}]}

    def runs(n):
        for _ in range(n):
            out = sfsim.run(model, inputs={"u": x})
            assert out["r"].values[-1, 0] == 63.0
        gc.collect()

    runs(100)
    before = rss_kib()
    runs(1000)
    assert rss_kib() - before < 1024, "RSS grew by more than 1 MiB over 1000 runs"
