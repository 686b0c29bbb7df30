"""A transfer function realised as a resonator bank (polecast feeding Ringset), driven
from the workspace variable "u", and the transfer function of the bank it builds."""
import numpy as np

NUM = [1, 0.2]
DEN = [1, -0.9, 0.5]

# The bank takes its parameters at the update of step 1 (polecast converts at step 0,
# its result reaches Ringset at step 1), so its output starts two steps late: y[k + 2]
# is the filter's response to u[0 .. k] when the input starts with two zeros.
LEAD = 2


def model(samples, num=NUM, den=DEN):
    """The model for `samples` input samples after the two leading zeros."""
    return {
        "simulation": {"stop": samples + LEAD - 1, "step": 1},
        "blocks": [
            {"name": "filter", "block": "TypedConstant", "type": "TransferFn",
             "fields": {"num": list(num), "den": list(den)}},
            {"name": "convert", "block": "Sequence", "values": [1, 1]},
            {"name": "design", "sfunction": "polecast", "parameters": [1, 1]},
            {"name": "source", "block": "FromWorkspace", "variable": "u"},
            {"name": "no_states", "block": "TypedConstant", "type": "CpxVector"},
            {"name": "load_states", "block": "Constant", "value": 0},
            {"name": "bank", "sfunction": "Ringset", "parameters": [1, 1, 1, 1]},
            {"name": "log_output", "block": "ToWorkspace", "variable": "y"},
            {"name": "log_parameters", "sfunction": "varsink", "parameters": ["P", 3, 1, 1, 1, 1]},
        ],
        "lines": [
            {"from": "filter", "to": "design:0"},
            {"from": "convert", "to": "design:1"},
            {"from": "source", "to": "bank:0"},
            {"from": "design", "to": "bank:1"},
            {"from": "convert", "to": "bank:2"},
            {"from": "no_states", "to": "bank:3"},
            {"from": "load_states", "to": "bank:4"},
            {"from": "bank:1", "to": "log_output"},
            {"from": "design", "to": "log_parameters"},
        ],
    }


def padded(x):
    """The input with the two leading zeros, complex (the bank's input is complex)."""
    return np.concatenate([np.zeros(LEAD, complex), np.asarray(x, complex)])


def bank_tf(z, w, r, d):
    """(b, a) in powers of 1/z of the closed bank: each resonator G_i = r_i z_i / (z - z_i)
    driven by e = u - sum x_i, so H = (d + sum w_i G_i) / (1 + sum G_i)."""
    z, w, r = (np.ravel(v).astype(complex) for v in (z, w, r))
    d = float(np.ravel(d)[0])
    whole = np.poly(z)  # prod (1 - z_i / z), coefficients of 1/z^k
    num = d * whole
    den = whole.copy()
    for i in range(len(z)):
        others = np.concatenate([[0], np.poly(np.delete(z, i))])  # 1/z prod_{j != i}
        num = num + w[i] * r[i] * z[i] * others
        den = den + r[i] * z[i] * others
    return num, den
