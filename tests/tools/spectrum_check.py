#!/usr/bin/python3
"""`sfsim spectrum` against scipy.signal.welch: the same frequencies, and densities within
1e-9 of scipy's relative to each value (to 1e-12 of the peak for bins that are rounding
noise in both), for real and complex signals, each window, even
and odd segments and several overlaps. Exits 77 (skipped) without scipy.

  spectrum_check.py SFSIM
"""
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import scipy.io
    import scipy.signal
except ImportError:
    sys.exit(77)

CASES = [  # window, segment, overlap (None: sfsim's and scipy's default of half), complex
    ("hann", 256, None, False),
    ("hann", 256, None, True),
    ("hamming", 255, 100, False),
    ("blackman", 512, 0, True),
    ("boxcar", 1000, 999, False),
    ("hann", 99, 33, True),
    ("hann", 20000, None, False),  # longer than the signal: one segment of all of it
]


def main():
    sfsim = sys.argv[1]
    rng = np.random.default_rng(5)
    fs = 8000.0
    n = 5003
    t = np.arange(n) / fs
    real = np.sin(2 * np.pi * 440 * t) + 0.1 * rng.standard_normal(n) + 0.3
    cpx = np.exp(2j * np.pi * 1000 * t) + 0.1 * (rng.standard_normal(n) + 1j * rng.standard_normal(n))
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        mat = os.path.join(tmp, "signals.mat")
        log = lambda v: {"time": t[:, None], "signals": {"values": v[:, None], "dimensions": 1.0}}
        scipy.io.savemat(mat, {"x": log(real), "z": log(cpx)})
        for window, segment, overlap, complex_ in CASES:
            name = f"{window} {segment} {overlap} {'complex' if complex_ else 'real'}"
            args = [sfsim, "spectrum", mat, "z" if complex_ else "x", "--window", window,
                    "--segment", str(segment)]
            if overlap is not None:
                args += ["--overlap", str(overlap)]
            done = subprocess.run(args, capture_output=True, text=True)
            if done.returncode != 0:
                print(f"{name}: sfsim failed: {done.stderr}")
                failures += 1
                continue
            rows = done.stdout.strip().split("\n")
            if rows[0] != "frequency,density,density_db":
                print(f"{name}: header {rows[0]!r}")
                failures += 1
                continue
            ours = np.array([[float(c) for c in r.split(",")] for r in rows[1:]])
            f, p = scipy.signal.welch(cpx if complex_ else real, fs=fs, window=window,
                                      nperseg=min(segment, n), noverlap=overlap,
                                      return_onesided=not complex_)
            order = np.argsort(f)
            f, p = f[order], p[order]
            if ours.shape != (len(f), 3):
                print(f"{name}: {ours.shape[0]} rows, scipy has {len(f)}")
                failures += 1
                continue
            frequency_error = np.max(np.abs(ours[:, 0] - f)) / fs
            # Relative to each value; a bin that is rounding noise of both (the DC bin of a
            # signal whose mean each segment removes, 1e-30 of the peak) relative to 1e-12
            # of the peak, as its dB are.
            scale = np.maximum(p, 1e-12 * np.max(p))
            density_error = np.max(np.abs(ours[:, 1] - p) / scale)
            db_error = np.max(np.abs(ours[:, 2] - 10 * np.log10(p))[p == scale], initial=0)
            ok = frequency_error < 1e-12 and density_error < 1e-9 and db_error < 1e-8
            print(f"{name}: frequencies {frequency_error:.1e}, densities {density_error:.1e} "
                  f"relative, dB {db_error:.1e}: {'ok' if ok else 'MISMATCH'}")
            failures += not ok
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
