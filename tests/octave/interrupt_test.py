"""Ctrl-C during sfsim(...) in an interactive octave-cli on a pseudo terminal: the run
stops after the step in progress with sfsim:interrupted, Octave's prompt comes back and
the session is alive (it evaluates an expression afterwards), twice in a row.

usage: interrupt_test.py OCTAVE_CLI GATEWAY_DIR LONG_MODEL...

Each model runs long enough to be interrupted; one whose blocks call into Octave at
every step (varsink) meets the interrupt inside those calls too.
"""
import os
import pty
import select
import signal
import sys
import time


class Terminal:
    """What Octave shows on the pseudo terminal, read as it comes."""

    def __init__(self, fd):
        self.fd = fd
        self.seen = b""  # read but not yet matched

    def read_until(self, wanted, seconds):
        """The text up to and including `wanted`; raises when it does not come."""
        end = time.monotonic() + seconds
        while wanted not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r within %g s; the terminal showed:\n%s"
                                     % (wanted, seconds, self.seen.decode(errors="replace")))
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # the other end closed: Octave ended
                chunk = b""
            if not chunk:
                raise AssertionError("Octave ended; the terminal showed:\n%s"
                                     % self.seen.decode(errors="replace"))
            self.seen += chunk
        at = self.seen.index(wanted) + len(wanted)
        text, self.seen = self.seen[:at], self.seen[at:]
        return text


def main():
    octave, gateway_dir = sys.argv[1:3]
    models = sys.argv[3:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(octave, [octave, "--no-history", "--no-init-file", "--no-line-editing",
                          "--interactive", "--path", gateway_dir])
    terminal = Terminal(fd)
    try:
        for attempt, model in enumerate(models):
            os.write(fd, b"disp(['rea', 'dy']); y = 'kept'; try, out = sfsim('%s', 'quiet', true); "
                         b"catch err, disp(['caught ', err.identifier, ': ', err.message]); end\n"
                     % model.encode())
            terminal.read_until(b"ready", 60)
            time.sleep(1.0)  # well into the run
            os.write(fd, b"\x03")
            text = terminal.read_until(b"caught sfsim:interrupted: sfsim: interrupted", 30)
            assert b"terminate called" not in text and b"fatal" not in text, text
            os.write(fd, b"disp(6 * 7 + %d); disp(y); disp(exist('out') + 10)\n" % attempt)
            text = terminal.read_until(b"kept", 30)
            assert b"%d" % (42 + attempt) in text and b"10" in text, text
        os.write(fd, b"exit(0)\n")
        _, status = os.waitpid(pid, 0)
        pid = 0
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
    finally:
        if pid:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    print("Octave survived Ctrl-C during sfsim(...)")


if __name__ == "__main__":
    main()
