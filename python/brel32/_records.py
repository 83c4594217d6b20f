# The records of files as a job cuts them, from the library's own rules: the record
# type a control text gives, and the record ends that brel32_record_ends finds in the
# bytes of a file, read block by block.
from __future__ import annotations

import ctypes
from array import array
from typing import BinaryIO, Iterator, Optional, Tuple, Union

from . import Error, _control_text, _failure
from ._native import RecordType, lib

# The record types of brel32.h (BREL32_TYPE_...) that the package names.
FE, RV, CVS, DB3, RFC = 1, 5, 6, 9, 10
TYPE_NAMES = {RV: "RV", CVS: "CVS", DB3: "DB3"}

INPUT_ENDS_INSIDE_RECORD = 331
ENDS_PER_CALL = 1 << 16


def record_type(control: Union[str, bytes], crlf: bool = False) -> RecordType:
    """The record type a job of the statements reads its input as; raises :class:`Error`
    for statements the library refuses, with the place of the word."""
    text = _control_text(control, crlf, None)
    rt = RecordType()
    code = lib.load().brel32_record_type_of(text.ctl, len(text.ctl), ctypes.byref(rt))
    if code != 0:
        raise _failure(code, text=text)
    return rt


class Walk:
    """The records of the bytes lo to hi of a file (which begin with a record), as a job
    of that record type reads them: iterating gives (base, ends), the ends of some
    records as offsets from base, in order. Afterwards ``data_end`` is the offset of
    the end-of-data marker met (None: none) and ``code`` 0, or 331 when the bytes end
    inside a record."""

    def __init__(self, rt: RecordType, f: BinaryIO, lo: int, hi: int, block: int = 8 << 20) -> None:
        self.rt, self.f, self.lo, self.hi, self.block = rt, f, lo, hi, max(1, block)
        self.data_end: Optional[int] = None
        self.code = 0

    def __iter__(self) -> Iterator[Tuple[int, array]]:
        d = lib.load()
        ends = (ctypes.c_int32 * ENDS_PER_CALL)()
        count, end = ctypes.c_int32(0), ctypes.c_int32(-1)
        buf, at, block = bytearray(), self.lo, self.block
        self.f.seek(at)
        while True:
            want = min(block - len(buf), self.hi - at - len(buf))
            if want > 0:
                buf += self.f.read(want)
            last = at + len(buf) >= self.hi or want > 0 and len(buf) < block
            data = (ctypes.c_char * len(buf)).from_buffer(buf) if buf else None
            code = d.brel32_record_ends(ctypes.byref(self.rt), ctypes.addressof(data) if data is not None else None,
                                        len(buf), int(last), ends, ENDS_PER_CALL, ctypes.byref(count), ctypes.byref(end))
            del data   # the buffer may change size again
            n = count.value
            found = array("i")
            found.frombytes(ctypes.string_at(ends, 4 * n))
            if n:
                yield at, found
            if end.value >= 0:
                self.data_end = at + end.value
                return
            if code != 0:
                if code != INPUT_ENDS_INSIDE_RECORD:
                    raise Error(code)
                self.code = code
                return
            if last and n < ENDS_PER_CALL:
                return
            used = found[-1] if n else 0
            if used == 0 and len(buf) >= block:
                block *= 2   # a record longer than the block
            del buf[:used]
            at += used


def record_ends(rt: RecordType, data: bytes) -> Tuple[array, Optional[int], int]:
    """The record ends of a whole file's bytes, the offset of its end-of-data marker (or
    None) and 0 or 331, as :class:`Walk` gives them."""
    import io
    w = Walk(rt, io.BytesIO(data), 0, len(data))
    out = array("q")
    for base, ends in w:
        out.extend(base + e for e in ends)
    return out, w.data_end, w.code
