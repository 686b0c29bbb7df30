"""Run sfsim models from Python, with numpy arrays in and out.

    import sfsim
    out = sfsim.run("examples/typical_run.json")
    out["y"].time, out["y"].values

The models run in this process, on the same engine as the ``sfsim`` command: no child
process, no temporary file. See docs/python.md for a walkthrough.
"""

import json
import os
import re
import sys
import time as _time
import warnings

import numpy as np

from . import _core

__all__ = [
    "run",
    "check",
    "blocks",
    "block_help",
    "response",
    "Log",
    "Error",
    "ModelError",
    "BlockError",
    "RunTimeout",
    "RunInterrupted",
    "SimWarning",
]

# The block plug-ins installed with the package.
_PLUGIN_DIR = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins"))


class Error(Exception):
    """A run or a model that failed; the message is the sfsim command's."""


class ModelError(Error):
    """A model that cannot run: a fault of the model, its file, `set` or `stop` (the
    command line's exit status 2)."""


class BlockError(Error):
    """A block stopped the run (the command line's exit status 1).

    block, sfunction: the block's name and its S-function (or built-in) name; time: the
    simulation time of the step it stopped in (None before the first); message: the
    block's own text; results: the workspace gathered until then."""

    def __init__(self, text, block, sfunction, message, time, results):
        super().__init__(text)
        self.block = block
        self.sfunction = sfunction
        self.message = message
        self.time = time
        self.results = results


class RunTimeout(Error):
    """The run took longer than `timeout` seconds; time and results as far as it got."""

    def __init__(self, text, time, results):
        super().__init__(text)
        self.time = time
        self.results = results


class RunInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped the run after the step in progress; time and results as far as it
    got. A KeyboardInterrupt, so code that stops on Ctrl-C still does."""

    def __init__(self, text, time, results):
        super().__init__(text)
        self.time = time
        self.results = results


class SimWarning(UserWarning):
    """A warning of the model's compile (an unconnected input, ...) or of a block in the run
    (samples clipped by ToAudio, ...)."""


class Log:
    """A logged signal.

    time: 1-D float64, one time per record (None for a log without times);
    values: the records, stacked: (records, width) for vectors and scalars,
    (records, m, n) for matrices, a dict of such arrays for composite records, or a list
    of the records as they are when they differ in shape;
    form: "structure with time" (ToWorkspace), or "varsink 1", "varsink 2", "varsink 3";
    block: the logging block's name where the log says it."""

    __slots__ = ("time", "values", "form", "block")

    def __init__(self, time, values, form, block=None):
        self.time = time
        self.values = values
        self.form = form
        self.block = block

    def __len__(self):
        return len(self.time) if self.time is not None else _records(self.values)

    def __repr__(self):
        shape = (
            {k: getattr(v, "shape", len(v)) for k, v in self.values.items()}
            if isinstance(self.values, dict)
            else getattr(self.values, "shape", len(self.values))
        )
        return f"<sfsim.Log {self.form}: {len(self)} records, values {shape}>"


def _records(values):
    if isinstance(values, dict):
        return min((_records(v) for v in values.values()), default=0)
    return len(values)


# ---- results


def _stack(records):
    """Records (arrays, dicts of arrays, or None) stacked along a first axis."""
    if records and all(isinstance(r, np.ndarray) for r in records):
        shape = records[0].shape
        if all(r.shape == shape for r in records):
            if len(shape) == 2 and 1 in shape:
                return np.stack([r.reshape(-1) for r in records])
            return np.stack(records)
    if records and all(isinstance(r, dict) for r in records):
        keys = list(records[0])
        if all(list(r) == keys for r in records):
            return {k: _stack([r[k] for r in records]) for k in keys}
    return list(records)


def _written(records, time=None):
    """The records without the unwritten tail of a preallocated log (empty records)."""
    n = len(records)
    while n > 0 and records[n - 1] is None:
        n -= 1
    return records[:n], (None if time is None else time[:n])


def _as_log(value):
    """A workspace value as a Log where it is one of the logs' forms, else unchanged."""
    if isinstance(value, dict):
        signals = value.get("signals")
        if "time" in value and isinstance(signals, dict) and "values" in signals:
            time = value["time"]
            block = value.get("blockName")
            return Log(time.reshape(-1), signals["values"], "structure with time", block)
        if list(value) == ["Time", "Value"]:
            if isinstance(value["Value"], list):  # format 1: one struct of Time and Value
                records, time = _written(value["Value"], value["Time"].reshape(-1))
                return Log(time, _stack(records), "varsink 1")
            value = [value]  # format 2 of one record
    if isinstance(value, list):
        if value and all(isinstance(r, dict) and list(r) == ["Time", "Value"] for r in value):
            records, _ = _written([r["Value"] for r in value])
            time = np.array([float(r["Time"].reshape(-1)[0]) for r in value[: len(records)]])
            return Log(time, _stack(records), "varsink 2")
        records, _ = _written(value)
        return Log(None, _stack(records), "varsink 3")
    return value


def _results(job, names):
    logged, raw = job.results(None if names is None else list(names))
    if names is not None:
        unknown = [n for n in names if n not in raw]
        if unknown:
            logged = ", ".join(logged) or "nothing"
            missing = ", ".join(f"'{n}'" for n in unknown)
            raise ModelError(f"vars: no variable {missing} in the workspace; the run logged {logged}")
        raw = {n: raw[n] for n in dict.fromkeys(names)}
    return {name: _as_log(value) for name, value in raw.items()}


# ---- arguments


def _model_source(model):
    """(path, text, name) for the engine."""
    if isinstance(model, dict):
        try:
            text = json.dumps(model, indent=1, allow_nan=False)
        except (TypeError, ValueError) as e:
            raise ModelError(f"model dict: {e}") from None
        return "", text, "model dict"
    if isinstance(model, (str, os.PathLike)):
        return os.fspath(model), "", ""
    raise TypeError("model must be a model file's path or a dict in the model file's form")


def _sets(set):
    if set is None:
        return []
    if isinstance(set, dict):
        items = []
        for key, value in set.items():
            text = value if isinstance(value, str) else json.dumps(_plain(value), allow_nan=False)
            items.append(f"{key}={text}")
        return items
    return [str(s) for s in set]


def _plain(value):
    """numpy values as JSON's (complex as {"re", "im"}, matrices as lists of rows)."""
    if isinstance(value, np.ndarray):
        if np.iscomplexobj(value):
            return {"re": value.real.tolist(), "im": value.imag.tolist()}
        return value.tolist()
    if isinstance(value, complex):
        return {"re": value.real, "im": value.imag}
    if isinstance(value, np.generic):
        return _plain(value.item())
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    return value


_NAME = re.compile(r"[A-Za-z][A-Za-z0-9_]{0,62}\Z")


def _inputs(inputs):
    out = []
    for name, given in (inputs or {}).items():
        if not isinstance(name, str) or not _NAME.match(name):
            raise ValueError(f"inputs: {name!r} is not a variable name")
        if isinstance(given, tuple):
            if len(given) != 2:
                raise ValueError(f"inputs['{name}']: give (time, values) or values")
            time, values = given
            time = np.ascontiguousarray(time, dtype=np.float64)
            if time.ndim != 1:
                raise ValueError(f"inputs['{name}']: time must be 1-D")
        else:
            time, values = None, given
        values = np.asarray(values)
        values = values.astype(np.complex128 if np.iscomplexobj(values) else np.float64, copy=False)
        if values.ndim == 1:
            values = values.reshape(-1, 1)
        if values.ndim != 2 or values.shape[0] == 0 or values.shape[1] == 0:
            raise ValueError(f"inputs['{name}']: values must be 1-D or 2-D (samples, width), not empty")
        if time is not None and len(time) != values.shape[0]:
            raise ValueError(
                f"inputs['{name}']: {len(time)} times but {values.shape[0]} samples")
        out.append((name, time, values))
    return out


def _plugin_dirs(plugins):
    dirs = [_PLUGIN_DIR]
    if plugins is not None:
        dirs += [os.fspath(plugins)] if isinstance(plugins, (str, os.PathLike)) else [
            os.fspath(p) for p in plugins]
    return dirs


# ---- progress


class _Progress:
    """The command line's bar on a terminal, or the caller's function of the fraction."""

    def __init__(self, progress, steps):
        self.steps = steps
        self.start = _time.monotonic()
        self.shown = -1.0
        self.drawn = 0
        self.call = progress if callable(progress) else None
        stream = sys.stderr
        self.bar = bool(progress) and self.call is None and stream is not None and stream.isatty()

    def update(self, fraction):
        if fraction == self.shown:
            return
        self.shown = fraction
        if self.call is not None:
            self.call(fraction)
        elif self.bar:
            line = _core.progress_line(fraction, _time.monotonic() - self.start, self.steps)
            sys.stderr.write("\r" + line.ljust(self.drawn))
            sys.stderr.flush()
            self.drawn = max(self.drawn, len(line))

    def finish(self):
        if self.drawn:
            sys.stderr.write("\r" + " " * self.drawn + "\r")
            sys.stderr.flush()
            self.drawn = 0


# ---- the calls


def run(model, *, set=None, stop=None, vars=None, inputs=None, timeout=None, progress=False,
        plugins=None):
    """Runs a model and returns its workspace: a dict of variable name to value.

    model: a model file's path, or a dict in the model file's form.
    set: {"box.2": 5, "log.variable": "z"}, as the command line's --set BLOCK.N=VALUE
        (values as JSON's; numpy arrays welcome); or a list of "BLOCK.N=VALUE" texts.
    stop: the stop time, in place of the model's.
    vars: the names of the variables to return (default: all).
    inputs: {"u": (time, values)} or {"u": values} for the FromWorkspace blocks whose
        variable is "u": values one row per sample (1-D for one element), real or complex;
        without time, one row per sample hit.
    timeout: seconds; a longer run stops and raises RunTimeout.
    progress: True for a progress bar on a terminal, or a function called with the
        fraction done (0 .. 1).
    plugins: more directories of block plug-ins (a path or a list of paths).

    Logs come back as Log objects (time, values); other values as numpy arrays, str,
    dicts (structures) and lists (cells, structure arrays). Raises ModelError, BlockError,
    RunTimeout, or RunInterrupted on Ctrl-C; each with the message of the sfsim command.
    Warnings of the compile and of the blocks go through the warnings module as SimWarning.
    """
    path, text, name = _model_source(model)
    if stop is not None:
        stop = float(stop)
    job = _core.job(path, text, name, _sets(set), stop, _plugin_dirs(plugins), _inputs(inputs))
    began = _time.monotonic()
    job.start()
    bar = None
    reason = None
    try:
        while not job.wait(0.05):
            if timeout is not None and _time.monotonic() - began > timeout:
                reason = "timeout"
                job.stop()
            if progress:
                if bar is None and job.steps():
                    bar = _Progress(progress, job.steps())
                if bar is not None:
                    bar.update(job.progress())
    except KeyboardInterrupt:
        reason = "interrupt"
        job.stop()
        while not job.wait(1.0):
            pass
    finally:
        if bar is not None:
            bar.finish()
    for text_ in job.take_warnings():
        warnings.warn(text_, SimWarning, stacklevel=2)
    outcome = job.outcome()
    status = outcome["status"]
    if status == "model":
        raise ModelError(outcome["message"])
    if progress and callable(progress) and status == "ok":
        progress(1.0)
    results = _results(job, vars)
    at = _number(outcome["time"]) if outcome["time"] is not None else ""
    if status == "block":
        raise BlockError(outcome["message"], outcome["block"], outcome["sfunction"],
                         outcome["block_message"], outcome["time"], results)
    if status == "stopped" and reason == "timeout":
        raise RunTimeout(f"stopped after {_number(timeout)} s at t = {at}", outcome["time"], results)
    if status == "stopped" or reason == "interrupt":
        raise RunInterrupted(f"interrupted at t = {at}", outcome["time"], results)
    return results


def _number(x):
    """A number as the command line prints it (%g)."""
    return "%g" % x


def check(model, *, set=None, stop=None, plugins=None):
    """Compiles a model without running it (the command line's `sfsim check`).

    Returns a dict: file, start, stop, step, steps; blocks, in the model's order, each
    with name, sfunction (a plug-in) or block (a built-in), line, order (place in the
    execution order, from 0), sample_time, offset, inherited, inputs and outputs (port,
    type, complex, width, connected, and direct_feedthrough for inputs); order, the
    block names in execution order. Raises ModelError as run() does (a block's error
    while the model compiles is one)."""
    path, text, name = _model_source(model)
    if stop is not None:
        stop = float(stop)
    d = _core.check(path, text, name, _sets(set), stop, _plugin_dirs(plugins))
    for text_ in d.pop("warnings"):
        warnings.warn(text_, SimWarning, stacklevel=2)
    status, message = d.pop("status"), d.pop("message")
    if status == "model":
        raise ModelError(message)
    return d


def blocks(*, plugins=None):
    """The blocks a model can use: a list of dicts with name, kind ("sfunction" for a
    plug-in, "block" for a built-in), summary and parameters (dialog parameters in order,
    or a built-in's keys)."""
    return _core.blocks(_plugin_dirs(plugins))


def block_help(name, *, plugins=None):
    """One block's reference, as `sfsim blocks NAME` prints it. ValueError for a name
    that is no block, naming the closest ones."""
    return _core.block_help(name, _plugin_dirs(plugins))


def response(filter, freqs, *, feedback=True):
    """The complex frequency response H(exp(j 2 pi f)) at the frequencies `freqs` (in
    cycles per sample).

    filter: a TransferFn, as a dict {"num": ..., "den": ...} or a pair (num, den); or a
    ResParam (resonator bank) as a dict {"z", "w", "r", "d"}; or a Log of either,
    whose last record is taken. feedback: False for the open bank (Ringset's feedback
    switch off)."""
    if isinstance(filter, Log):
        values = filter.values
        if not isinstance(values, dict) or _records(values) == 0:
            raise ValueError("response: the log holds no ResParam or TransferFn records")
        filter = {k: v[-1] for k, v in values.items()}
    freqs = np.asarray(freqs, dtype=np.float64)
    shape = freqs.shape
    flat = np.ascontiguousarray(freqs.reshape(-1))
    if isinstance(filter, tuple) and len(filter) == 2:
        filter = {"num": filter[0], "den": filter[1]}
    if not isinstance(filter, dict):
        raise TypeError("response: filter must be a dict of a ResParam or a TransferFn, or a Log")
    if {"z", "w", "r", "d"} <= filter.keys():
        z = np.ravel(np.asarray(filter["z"], dtype=np.complex128))
        w = np.ravel(np.asarray(filter["w"], dtype=np.complex128))
        r = np.ravel(np.asarray(filter["r"], dtype=np.float64))
        d = np.ravel(np.asarray(filter["d"], dtype=np.float64))
        if z.size == 0 or w.size != z.size or r.size != z.size or d.size != 1:
            raise ValueError("response: a ResParam needs z, w and r of one nonzero length and one d")
        h = _core.response_bank(z, w, r.tolist(), float(d[0]), bool(feedback), flat)
    elif {"num", "den"} <= filter.keys():
        num = np.ravel(np.asarray(filter["num"]))
        den = np.ravel(np.asarray(filter["den"]))
        if np.iscomplexobj(num) or np.iscomplexobj(den):
            raise ValueError("response: a TransferFn has real coefficients")
        if num.size == 0 or den.size == 0:
            raise ValueError("response: a TransferFn needs a numerator and a denominator")
        h = _core.response_tf(num.astype(float).tolist(), den.astype(float).tolist(), flat)
    else:
        raise ValueError("response: neither a ResParam (z, w, r, d) nor a TransferFn (num, den)")
    return h.reshape(shape)
