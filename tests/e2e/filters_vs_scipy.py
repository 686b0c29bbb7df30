#!/usr/bin/env python3
"""The discrete filter built-ins against SciPy, end to end.

Writes one model holding random stable filters of orders 1 to 12 (DiscreteFilter,
DiscreteTransferFcn with a shorter numerator, DiscreteFIR, Biquad from tf2sos, complex
DiscreteFilter on a complex input, DiscreteFilter with initial states against direct form
II written out here), all fed by one random Sequence, runs `sfsim run MODEL -o OUT.mat`,
reads the logs back with scipy.io.loadmat and compares each with scipy.signal.lfilter or
sosfilt: the largest difference relative to the largest reference value must stay below
1e-12.

  filters_vs_scipy.py SFSIM        # exit 0 passed, 1 failed, 77 SciPy missing
"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from scipy.io import loadmat
    from scipy.signal import lfilter, sosfilt, tf2sos
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)

SAMPLES = 300
TOLERANCE = 1e-12
rng = np.random.default_rng(20261218)


def stable_den(order):
    """A real denominator with random poles of radius 0.2 .. 0.95."""
    poles = []
    for _ in range(order // 2):
        p = rng.uniform(0.2, 0.95) * np.exp(1j * rng.uniform(0.05, np.pi - 0.05))
        poles += [p, np.conj(p)]
    if order % 2:
        poles.append(rng.uniform(-0.95, 0.95))
    return np.real(np.poly(poles))


def cpx(values):
    values = np.asarray(values)
    if np.iscomplexobj(values):
        return {"re": values.real.tolist(), "im": values.imag.tolist()}
    return values.tolist()


def direct_form_2(b, a, x, w):
    """Direct form II with the delay line w[-1], ..., w[-n], a[0] == 1."""
    n = len(a) - 1
    w = list(w)
    y = []
    for xn in x:
        wn = xn - sum(a[k] * w[k - 1] for k in range(1, n + 1))
        y.append(b[0] * wn + sum(b[k] * w[k - 1] for k in range(1, n + 1)))
        w = [wn] + w[:-1]
    return np.array(y)


def main():
    sfsim = sys.argv[1]
    x = rng.standard_normal(SAMPLES)
    z = x + 1j * rng.standard_normal(SAMPLES)
    blocks = [{"name": "x", "block": "Sequence", "values": x.tolist(), "sample_time": 1},
              {"name": "z", "block": "Sequence", "values": cpx(z), "sample_time": 1}]
    lines = []
    expected = {}

    def add(name, block, source, reference):
        blocks.append(dict(block, name=name))
        blocks.append({"name": "log_" + name, "block": "ToWorkspace", "variable": name})
        lines.extend([{"from": source, "to": name}, {"from": name, "to": "log_" + name}])
        expected[name] = reference

    for order in range(1, 13):
        a = stable_den(order)
        b = rng.standard_normal(order + 1)
        add(f"filter{order}", {"block": "DiscreteFilter", "num": b.tolist(), "den": a.tolist()},
            "x", lfilter(b, a, x))
        # Descending powers of z, numerator of lower order: z^-(n-m) ahead of it.
        m = rng.integers(0, order + 1)
        bt = b[:m + 1]
        add(f"tf{order}", {"block": "DiscreteTransferFcn", "num": bt.tolist(), "den": a.tolist()},
            "x", lfilter(np.r_[np.zeros(order - m), bt], a, x))
        add(f"fir{order}", {"block": "DiscreteFIR", "coefficients": b.tolist()}, "x",
            lfilter(b, [1.0], x))
        sos = tf2sos(b, a)
        add(f"biquad{order}", {"block": "Biquad", "sos": sos.tolist()}, "x", sosfilt(sos, x))
        bc = b + 1j * rng.standard_normal(order + 1)
        ac = a * np.exp(1j * 0.3 * np.arange(order + 1))  # poles turned by 0.3 rad
        add(f"complex{order}", {"block": "DiscreteFilter", "num": cpx(bc), "den": cpx(ac)}, "z",
            lfilter(bc, ac, z))
    a = stable_den(3)
    b = rng.standard_normal(4)
    w = rng.standard_normal(3)
    add("initial3", {"block": "DiscreteFilter", "num": b.tolist(), "den": a.tolist(),
                     "initial": w.tolist()}, "x", direct_form_2(b, a, x, w))
    sos = tf2sos(b, a)
    add("gain3", {"block": "Biquad", "sos": sos.tolist(), "gain": 0.25}, "x",
        0.25 * sosfilt(sos, x))

    model = {"simulation": {"start": 0, "stop": SAMPLES - 1, "step": 1},
             "blocks": blocks, "lines": lines}
    with tempfile.TemporaryDirectory(prefix="sfsim-filters-") as tmp:
        path = os.path.join(tmp, "filters.json")
        with open(path, "w") as f:
            json.dump(model, f)
        out = os.path.join(tmp, "out.mat")
        run = subprocess.run([sfsim, "run", path, "-o", out, "--quiet"], capture_output=True,
                             text=True)
        if run.returncode != 0:
            print(f"sfsim exited {run.returncode}: {run.stderr}")
            return 1
        logged = loadmat(out)
    failed = 0
    for name, reference in expected.items():
        y = logged[name]["signals"][0, 0]["values"][0, 0][:, 0]
        error = np.max(np.abs(y - reference)) / np.max(np.abs(reference))
        ok = y.shape == reference.shape and error <= TOLERANCE
        failed += not ok
        print(f"{name:12s} {'ok' if ok else 'FAILED'}  relative difference {error:.1e}")
    print(f"{len(expected) - failed} of {len(expected)} filters agree to {TOLERANCE:g}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
