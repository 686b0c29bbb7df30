"""The walkthrough of docs/python.md, run as it stands on a recording made here."""
import importlib.util
import re

import numpy as np
import scipy.io.wavfile

from conftest import SOURCE_DIR


def walkthrough_blocks():
    text = (SOURCE_DIR / "docs" / "python.md").read_text()
    section = text[text.index("## Walkthrough"):]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_walkthrough_filters_a_recording_as_lfilter_does(tmp_path, monkeypatch):
    rate = 16000
    t = np.arange(rate // 2) / rate
    rng = np.random.default_rng(6)
    sound = 0.4 * np.sin(2 * np.pi * 300 * t) + 0.2 * np.sin(2 * np.pi * 3000 * t)
    sound += 0.05 * rng.standard_normal(t.size)
    scipy.io.wavfile.write(tmp_path / "recording.wav", rate,
                           np.round(sound * 32767).astype(np.int16))
    monkeypatch.chdir(tmp_path)

    blocks = walkthrough_blocks()
    assert len(blocks) == 2, "the filtering and the plot"
    namespace = {}
    exec(compile(blocks[0], "walkthrough", "exec"), namespace)
    assert namespace["y"].shape == namespace["x"].shape == (rate // 2,)
    assert namespace["error"] < 1e-11
    # The low-pass keeps the 300 Hz tone and takes most of the 3 kHz one away.
    y = namespace["y"]
    assert np.std(y) > 0.2 and np.std(y) < np.std(namespace["x"])

    if importlib.util.find_spec("matplotlib") is None:
        return  # without matplotlib, the walkthrough without its plot
    exec(compile(blocks[1], "walkthrough plot", "exec"), namespace)
    assert (tmp_path / "filtered.png").stat().st_size > 0
