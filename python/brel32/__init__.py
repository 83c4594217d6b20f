"""Sort, merge and select records of files with the Brel32 library.

A job is a list of input files, an output file and control statements such as
``SORT(1,10,CHA,A)``::

    import brel32
    n = brel32.sort(["a.txt", "b.txt"], "sorted.txt", "SORT(1,10,CHA,A)")

Records are lines ending in LF unless ``crlf=True`` or a FILE statement says otherwise.
Every failure raises :class:`Error` with the library's result code and its words.
``brel32.dask.sort_files`` sorts files across the workers of a Dask cluster.
"""
from __future__ import annotations

import ctypes
import os
import threading
from array import array
from typing import Iterable, Iterator, Optional, Union

from ._native import lib

__all__ = ["Error", "sort", "check", "result_text", "version", "Sorter", "Keys", "quote_names"]

PathLike = Union[str, bytes, "os.PathLike[str]"]

BUFFER_TOO_SMALL = 263
NO_RECORD_LEFT = 1


def _bytes(text: Union[str, bytes, None], name: str = "control") -> bytes:
    """The bytes of an argument that takes bytes: a bytes-like object as it is, a str
    encoded as UTF-8, None as no bytes (the control text only); any other type is
    refused with a TypeError that names the argument."""
    if isinstance(text, bytes):
        return text
    if isinstance(text, str):
        return text.encode("utf-8")
    if isinstance(text, (bytearray, memoryview)):
        return bytes(text)
    if text is None and name == "control":
        return b""
    raise TypeError(f"{name} must be bytes or str, not {type(text).__name__}")


def _options(crlf, threads=None) -> None:
    """Refuses, in words, options of the wrong type."""
    if not isinstance(crlf, (bool, int)):
        raise TypeError(f"crlf must be True or False, not {type(crlf).__name__}")
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)):
        raise TypeError(f"threads must be an int or None, not {type(threads).__name__}")


def result_text(code: int) -> str:
    """The library's words for a result code, composed (21402) or not (214); "" for a
    number that is no code."""
    if isinstance(code, bool) or not isinstance(code, int):
        raise TypeError(f"code must be an int, not {type(code).__name__}")
    words = lib.load().brel32_result_text(ctypes.c_uint32(code & 0xFFFFFFFF).value)
    return (words or b"").decode("utf-8", "replace")


def version() -> str:
    """The version of the library loaded, "major.minor.patch"."""
    return lib.load().brel32_version().decode()


class Error(Exception):
    """A job, check or run that the library refused or that failed.

    ``code`` is the library's result code (for batch jobs composed with the system
    error number: 21402 is code 214 with ENOENT), ``words`` its meaning, ``path`` the
    file concerned where there is one, ``offset`` the byte of the control text (as the
    caller gave it) where the parse stopped, at the word it could not take, and
    ``length`` that word's length (0 where a word was missing at the end of the text);
    both None when no statement was at fault."""

    def __init__(self, code: int, context: str = "", path: str = "", offset: Optional[int] = None,
                 length: Optional[int] = None) -> None:
        self.code = code
        self.words = result_text(code)
        self.path = path
        self.offset = offset
        self.length = length if offset is not None else None
        self.context = context
        text = f"result {code}: {self.words}" if self.words else f"result {code}"
        if path:
            text += f": {path}"
        if offset is not None:
            text += f" (at byte {offset} of the statements)"
        if context:
            text = f"{context}: {text}"
        super().__init__(text)

    def __reduce__(self):
        return (Error, (self.code, self.context, self.path, self.offset, self.length))


def _failure(code: int, context: str = "", text: Optional["_Text"] = None) -> Error:
    """The error of a call that failed with code: the file concerned, and the place in
    the caller's statements where the parse stopped (text says where they stand in the
    text the library was given)."""
    d = lib.load()
    length = ctypes.c_int32(0)
    off = d.brel32_error_offset(ctypes.byref(length))
    path = (d.brel32_last_path() or b"").decode("utf-8", "surrogateescape")
    opening = code // 100 in (210, 214, 215, 229, 301) or code == 10055
    place, size = (None, None) if off < 0 else (text or _Text(b"", 0, None)).place(off, length.value)
    return Error(code, context, path if opening else "", place, size)


def quote_names(names: Union[PathLike, Iterable[PathLike]]) -> bytes:
    """The input names as the library reads them: each in double quotes, so blanks and
    commas in a name are safe. A name holding a double quote cannot be passed."""
    return _quoted(names, "names")


def _quoted(names, argument: str) -> bytes:
    if isinstance(names, (str, bytes, os.PathLike)):
        names = [names]
    elif not isinstance(names, Iterable):
        raise TypeError(f"{argument} must be a file name (str, bytes or a path) or a list of them, "
                        f"not {type(names).__name__}")
    parts = []
    for n in names:
        if not isinstance(n, (str, bytes, os.PathLike)):
            raise TypeError(f"{argument}: a file name must be a str, bytes or a path, not {type(n).__name__}")
        b = os.fsencode(n)
        if b'"' in b or b"\0" in b:
            raise ValueError(f"a file name cannot hold a double quote or a zero byte: {n!r}")
        if not b:
            raise ValueError("an empty file name")
        parts.append(b'"' + b + b'"')
    if not parts:
        raise ValueError("no input file")
    return b" ".join(parts)


class _Text:
    """A control text as the library gets it: the caller's statements, after a FILE
    statement the package puts in front of them (crlf) and before a THREADS statement it
    adds."""

    def __init__(self, ctl: bytes, start: int, user_len: Optional[int]) -> None:
        self.ctl, self.start, self.user_len = ctl, start, user_len

    def place(self, off: int, length: int) -> tuple:
        """The library's offset and length of a word as a place in the caller's text: a
        word after it (the added THREADS) stands at its end, where a word was missing."""
        if self.user_len is None:
            return off, length
        off = max(0, off - self.start)
        if off >= self.user_len:
            return self.user_len, 0
        return off, min(length, self.user_len - off)


def _control_text(control: Union[str, bytes], crlf: bool, threads: Optional[int]) -> _Text:
    user = _bytes(control)
    head = b"FILE(TXT) " if crlf else b""
    ctl = head + user
    if threads is not None:
        if int(threads) < 1:
            raise ValueError("threads must be at least 1")
        ctl += b" THREADS(%d)" % int(threads)
    return _Text(ctl, len(head), len(user))



_local = threading.local()


def _no_run_here(what: str) -> None:
    if getattr(_local, "sorter", None) is not None:
        raise RuntimeError(f"{what} would end the record-at-a-time run of this thread; close the Sorter first")


def sort(inputs: Union[PathLike, Iterable[PathLike]], output: PathLike, control: Union[str, bytes] = "", *,
         threads: Optional[int] = None, crlf: bool = False, record_numbers: Optional[Iterable[int]] = None) -> int:
    """Runs one job: reads the inputs in order, sorts, merges, selects or copies their
    records as the control statements say and writes the output file. Returns the
    number of records written; raises :class:`Error` on failure.

    ``threads`` adds a THREADS statement, ``crlf=True`` reads lines ending in CR LF.
    ``record_numbers`` gives the k-th record read the number ``record_numbers[k - 1]``
    (0 to 4294967295) instead of k: ADDR, KEYO, the OUTR items RRN, RBA and ARRN and the
    order of records of equal keys use it, and a job that reads more records than it
    holds fails with 33000."""
    _options(crlf, threads)
    numbers = _numbers(record_numbers)
    _no_run_here("a batch job")
    d = lib.load()
    ins = _quoted(inputs, "inputs")
    if not isinstance(output, (str, bytes, os.PathLike)):
        raise TypeError(f"output must be a file name (str, bytes or a path), not {type(output).__name__}")
    out = _quoted([output], "output")
    text = _control_text(control, crlf, threads)
    ctl = text.ctl
    count, result = ctypes.c_int32(0), ctypes.c_int32(0)
    if numbers is not None:   # for this job alone: it uses them up
        held = (ctypes.c_uint32 * max(1, len(numbers))).from_buffer(numbers if len(numbers) else array("I", [0]))
        d.brel32_set_record_numbers(held, len(numbers))
    code = d.S_2MAINS(None, ins, len(ins), out, len(out), ctl, len(ctl), ctypes.byref(count), ctypes.byref(result))
    if code != 0:
        raise _failure(code, text=text)
    return count.value


def _numbers(record_numbers) -> Optional[array]:
    if record_numbers is None:
        return None
    if isinstance(record_numbers, array) and record_numbers.typecode == "I":
        return record_numbers
    if isinstance(record_numbers, (str, bytes)) or not isinstance(record_numbers, Iterable):
        raise TypeError(f"record_numbers must be a sequence of int, not {type(record_numbers).__name__}")
    try:
        return array("I", record_numbers)
    except TypeError:
        raise TypeError("record_numbers must be a sequence of int") from None
    except OverflowError:
        raise ValueError("record_numbers must lie between 0 and 4294967295") from None


def check(control: Union[str, bytes], *, crlf: bool = False) -> None:
    """Checks control statements without touching any file (an ALTS table is still
    read); raises :class:`Error` with the code of the first fault."""
    _options(crlf)
    _no_run_here("a check")
    d = lib.load()
    text = _control_text(control, crlf, None)
    code = d.brel32_check_statements(text.ctl, len(text.ctl))
    if code != 0:
        raise _failure(code, text=text)


class Keys:
    """The keys of a control text, compiled once: ``compare(a, b)`` orders two whole
    records (line end included) as a job orders them, -1, 0 or +1, without the input
    order that breaks ties in a job. Any number of threads may compare at once."""

    def __init__(self, control: Union[str, bytes, None], *, crlf: bool = False) -> None:
        self._handle: Optional[int] = None
        _options(crlf)
        d = lib.load()
        text = _control_text(control, crlf, None)
        code = ctypes.c_uint32(0)
        handle = d.brel32_keys_new(text.ctl, len(text.ctl), ctypes.byref(code))
        if not handle:
            raise _failure(code.value, text=text)
        self._handle = handle
        self._compare = d.brel32_keys_compare
        self._free = d.brel32_keys_free

    def compare(self, a: Union[bytes, str], b: Union[bytes, str]) -> int:
        """-1 when a comes first, +1 when b comes first, 0 when their keys are equal. A
        str record is compared as its UTF-8 bytes."""
        if not self._handle:
            raise RuntimeError("the Keys object is closed")
        a, b = _bytes(a, "a"), _bytes(b, "b")
        return self._compare(self._handle, a, len(a), b, len(b))

    def close(self) -> None:
        """Frees the compiled keys; a compare after it raises RuntimeError."""
        if self._handle:
            self._free(self._handle)
            self._handle = None

    def __enter__(self) -> "Keys":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self.close()

    def __reduce__(self):   # a compiled object is made again where it is used
        raise TypeError("Keys objects cannot be pickled; send the control text instead")


class Sorter:
    """A record-at-a-time run: hand records over with :meth:`release`, then iterate to
    get them back in order. It belongs to the thread that made it (one run per thread);
    use it as a context manager, which ends the run and removes its work files::

        with brel32.Sorter("SORT(1,8,CHA,A) DUPO") as s:
            for rec in records:
                s.release(rec)
            for rec in s:
                print(rec)
    """

    def __init__(self, control: Union[str, bytes, None]) -> None:
        _no_run_here("a second Sorter")
        self._d = lib.load()
        self._thread = threading.get_ident()
        self._open = False
        self._closed = False
        self._buf = ctypes.create_string_buffer(256)
        text = _control_text(control, False, None)
        ctl = ctypes.create_string_buffer(text.ctl)
        length, result = ctypes.c_int32(len(ctl.raw) - 1), ctypes.c_int32(0)
        self._d.S_1RAAT(1, ctl, ctypes.byref(length), ctypes.byref(result))
        if result.value != 0:
            raise _failure(result.value, text=text)
        self._open = True
        _local.sorter = self

    def _own_thread(self, running: bool = True) -> None:
        if threading.get_ident() != self._thread:
            raise RuntimeError("a Sorter is used only on the thread that made it")
        if self._closed:
            raise RuntimeError("the Sorter is closed")
        if running and not self._open:
            raise RuntimeError("the Sorter's run has ended")

    def release(self, record: bytes) -> None:
        """Hands one record over (before the first record is fetched)."""
        self._own_thread()
        data = _bytes(record, "record")
        length, result = ctypes.c_int32(len(data)), ctypes.c_int32(0)
        self._d.S_1RAAT(2, data, ctypes.byref(length), ctypes.byref(result))
        if result.value != 0:
            self._ended()
            raise _failure(result.value)

    def release_all(self, records: Iterable[bytes]) -> None:
        for r in records:
            self.release(r)

    def __iter__(self) -> Iterator[bytes]:
        """The records in order; nothing once the run has ended (RuntimeError once the
        Sorter is closed)."""
        self._own_thread(running=False)
        if not self._open:
            return
        length, result = ctypes.c_int32(0), ctypes.c_int32(0)
        while True:
            self._d.brel32_raat_return(self._buf, len(self._buf), ctypes.byref(length), ctypes.byref(result))
            if result.value == BUFFER_TOO_SMALL:
                self._buf = ctypes.create_string_buffer(max(length.value, 2 * len(self._buf)))
                continue
            if result.value == NO_RECORD_LEFT:
                self._ended()
                return
            if result.value != 0:
                self.close()
                raise _failure(result.value)
            yield self._buf.raw[: length.value]

    def _ended(self) -> None:
        self._open = False
        if getattr(_local, "sorter", None) is self:
            _local.sorter = None

    def close(self) -> None:
        """Ends the run and removes its work files (nothing happens when it has ended)."""
        if threading.get_ident() != self._thread:
            raise RuntimeError("a Sorter is used only on the thread that made it")
        was_open = self._open
        self._ended()
        self._closed = True
        if was_open:
            result = ctypes.c_int32(0)
            self._d.S_1RAAT(4, None, None, ctypes.byref(result))
            if result.value != 0:
                raise _failure(result.value)

    def __del__(self) -> None:
        if getattr(self, "_open", False) and threading.get_ident() == self._thread:
            self.close()

    def __enter__(self) -> "Sorter":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
