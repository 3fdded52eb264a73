"""``python -m zembra`` and the ``zembra`` console script: the zembra command
itself (its own code, linked into the package), with the same arguments,
output and exit statuses as the built command."""

from __future__ import annotations

import signal
import sys
from typing import Optional, Sequence


def main(arguments: Optional[Sequence[str]] = None) -> int:
    """Runs the command line (``sys.argv[1:]`` by default); returns its exit status."""
    from . import _core

    given = list(sys.argv[1:] if arguments is None else arguments)
    # The signals as the built command has them: Ctrl-C and a closed pipe
    # end it (its files are written whole or not at all), and a write past
    # a file size limit is reported rather than fatal.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    sys.stdout.flush()
    sys.stderr.flush()
    return _core.run_command_line(["zembra", *given])


if __name__ == "__main__":
    sys.exit(main())
