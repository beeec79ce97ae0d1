"""The exceptions of ovira: what the caller got wrong, and what the input cannot give.

A volume that is not a cavity is never an exception: it is the status of the
result. A fatal error of the engine in ``ovira.run`` is its status too.
"""

from __future__ import annotations

from typing import Optional


class OviraError(Exception):
    """Every error that ovira raises on purpose."""


class UsageError(OviraError, TypeError, ValueError):
    """An argument of the wrong type or with a value the call does not take.

    It is a TypeError and a ValueError as well, so either ``except`` catches it.
    """


class InputError(OviraError, ValueError):
    """A structure or option that ovira-prep cannot use, or a run that failed.

    ``file`` and ``line`` name where the problem is when it is in a file
    (``None`` otherwise); the message says what is wrong and how to fix it,
    as ovira-prep says it.
    """

    def __init__(self, message: str, file: Optional[str] = None, line: Optional[int] = None) -> None:
        super().__init__(message)
        self.file = file
        self.line = line

