# The records of files as a job cuts them, from the library's own rules: the record
# type a control text gives, the record ends that brel32_record_ends finds in the bytes
# of a file, read block by block, and the record starts that brel32_record_seek says
# can be found from any place of a file of that type.
from __future__ import annotations

import ctypes
import mmap
import os
from array import array
from typing import BinaryIO, Callable, Iterator, Optional, Tuple, Union

from . import Error, _control_text, _failure
from ._native import RecordType, lib

# The record types of brel32.h (BREL32_TYPE_...) that the package names.
FE, TXT, RV, CVS, GP, DB3, RFC = 1, 2, 5, 6, 8, 9, 10
TYPE_NAMES = {RV: "RV", CVS: "CVS", DB3: "DB3"}

INPUT_ENDS_INSIDE_RECORD = 331
ENDS_PER_CALL = 1 << 20
WINDOW = 1 << 12      # the bytes a search for a record start reads first; doubled while too few
MOST_PER_CALL = 1 << 30


def record_type(control: Union[str, bytes], crlf: bool = False) -> RecordType:
    """The record type a job of the statements reads its input as; raises :class:`Error`
    for statements the library refuses, with the place of the word."""
    text = _control_text(control, crlf, None)
    rt = RecordType()
    code = lib.load().brel32_record_type_of(text.ctl, len(text.ctl), ctypes.byref(rt))
    if code != 0:
        raise _failure(code, text=text)
    return rt


def seek_of(rt: RecordType) -> Tuple[int, int, bool]:
    """How record starts are found from any place of a file of the type, as
    brel32_record_seek gives it: (step, lead, marks), step the record length of types
    whose records start at its multiples from the data's start, lead the bytes before a
    place from which a search for lines begins (both 0: only a walk from the start finds
    them), marks whether an end-of-data marker may end a file's data."""
    step, lead, marks = ctypes.c_int32(0), ctypes.c_int32(0), ctypes.c_int32(0)
    code = lib.load().brel32_record_seek(ctypes.byref(rt), ctypes.byref(step), ctypes.byref(lead), ctypes.byref(marks))
    if code != 0:
        raise Error(code)
    return step.value, lead.value, bool(marks.value)


def _call(rt: RecordType, data, size: int, last: bool, ends, room: int) -> Tuple[int, int, int]:
    """One brel32_record_ends over size bytes at data (bytes, or an address): the code,
    the records found and the offset of the end-of-data marker met (-1: none)."""
    count, end = ctypes.c_int32(0), ctypes.c_int32(-1)
    code = lib.load().brel32_record_ends(ctypes.byref(rt), data, size, int(last), ends, room,
                                         ctypes.byref(count), ctypes.byref(end))
    return code, count.value, end.value


def _walk_ends(walk, at: int, end: int, code: int) -> bool:
    """After a call's records at offset at: True where the walk ends, at the end mark
    (kept in walk.data_end) or at a record the file cuts short (walk.code); another
    failure raises."""
    if end >= 0:
        walk.data_end = at + end
        return True
    if code != 0:
        if code != INPUT_ENDS_INSIDE_RECORD:
            raise Error(code)
        walk.code = code
        return True
    return False


class Walk:
    """The records of the bytes lo to hi of a file (which begin with a record), as a job
    of that record type reads them: iterating gives (base, ends), the ends of some
    records as offsets from base, in order (ends is valid until the next step of the
    iteration). Afterwards ``data_end`` is the offset of the end-of-data marker met
    (None: none) and ``code`` 0, or 331 when the bytes end inside a record. A file that
    ends before hi ends the walk there as if hi were its end."""

    def __init__(self, rt: RecordType, f: BinaryIO, lo: int, hi: int, block: int = 16 << 20) -> None:
        self.rt, self.f, self.lo, self.hi, self.block = rt, f, lo, hi, max(1, block)
        self.data_end: Optional[int] = None
        self.code = 0

    def __iter__(self) -> Iterator[Tuple[int, memoryview]]:
        ends = (ctypes.c_int32 * ENDS_PER_CALL)()
        found = memoryview(ends).cast("B").cast("i")
        buf = bytearray(min(self.block, max(1, self.hi - self.lo)))
        base, have, used, eof = self.lo, 0, 0, self.hi <= self.lo   # buf[0] is byte base of the file
        self.f.seek(self.lo)
        while True:
            want = min(len(buf) - have, self.hi - base - have)
            if want > 0 and not eof:
                with memoryview(buf) as view:
                    got = self.f.readinto(view[have:have + want]) or 0
                have += got
                eof = got < want   # the file ends before hi
            last = eof or base + have >= self.hi
            held = (ctypes.c_char * len(buf)).from_buffer(buf)
            code, n, end = _call(self.rt, ctypes.addressof(held) + used, have - used, last, ends, ENDS_PER_CALL)
            del held   # the buffer may change size again
            if n:
                yield base + used, found[:n]
            if _walk_ends(self, base + used, end, code):
                return
            if n:
                used += ends[n - 1]
            if n == ENDS_PER_CALL:
                continue   # more records may follow in the bytes there
            if last:
                return
            if used == 0 and have == len(buf):
                buf.extend(bytes(len(buf)))   # a record longer than the block
                continue
            buf[:have - used] = buf[used:have]   # the start of a record cut by the block
            base, have, used = base + used, have - used, 0


def record_ends(rt: RecordType, data: bytes) -> Tuple[array, Optional[int], int]:
    """The record ends of a whole file's bytes, the offset of its end-of-data marker (or
    None) and 0 or 331, as :class:`Walk` gives them."""
    import io
    w = Walk(rt, io.BytesIO(data), 0, len(data))
    out = array("q")
    for base, ends in w:
        out.extend(base + e for e in ends)
    return out, w.data_end, w.code


def line_end(rt: RecordType) -> bytes:
    """The line end of a type whose last line a job ends when the file does not: TXT CR
    LF, RFC LF, GP its terminator; b"" for every other type."""
    if rt.file_type == GP:
        return bytes(rt.terminator[:max(0, min(rt.terminator_length, len(rt.terminator)))])
    return {TXT: b"\r\n", RFC: b"\n"}.get(rt.file_type, b"")


def line_end_missing(rt: RecordType, data: bytes) -> bytes:
    """What the type's line end lacks behind data (its last bytes will do): all of it,
    or the rest of a line end whose first bytes end data (a lone CR before CR LF)."""
    term = line_end(rt)
    if not data or not term or data.endswith(term):
        return b""
    k = len(term) - 1   # the longest beginning of the line end first
    while k > 0 and not data.endswith(term[:k]):
        k -= 1
    return term[k:]


def header(rt: RecordType, f: BinaryIO, records: int, size: int) -> Tuple[int, bytes]:
    """The header of a file of size bytes whose first records are its header, as a job
    measures it: the bytes of those records, cut as the job cuts them; a file with fewer
    is all header, up to its end-of-data marker if it has one (a record its end cuts
    short is header too). Also the line end that the header lacks when it is the whole
    file and its last line has none (b"" otherwise)."""
    if records <= 0 or size <= 0:
        return 0, b""
    w = Walk(rt, f, 0, size)
    found, end = 0, 0
    for base, ends in w:
        if found + len(ends) >= records:
            end = base + ends[records - found - 1]
            break
        found += len(ends)
        end = base + ends[-1]
    else:
        if w.data_end is None:
            end = size
    if end < size:
        return end, b""
    term = len(line_end(rt))
    f.seek(max(0, size - term))
    return end, line_end_missing(rt, f.read(term))


class MappedWalk:
    """As :class:`Walk`, over the bytes from lo to the end of a file that the caller
    made, mapped: the library walks them where they lie. (A file that another may cut
    short is never mapped: a read of a page past its new end would end the process.)"""

    def __init__(self, rt: RecordType, path: str, lo: int) -> None:
        self.rt, self.path, self.lo = rt, path, lo
        self.data_end: Optional[int] = None
        self.code = 0

    def __iter__(self) -> Iterator[Tuple[int, memoryview]]:
        with open(self.path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            if size <= self.lo:
                return
            mm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_COPY)   # private: a buffer ctypes can point into
            held = (ctypes.c_char * size).from_buffer(mm)
            try:
                ends = (ctypes.c_int32 * ENDS_PER_CALL)()
                found = memoryview(ends).cast("B").cast("i")
                addr, at = ctypes.addressof(held), self.lo
                while True:
                    n_bytes = min(size - at, MOST_PER_CALL)
                    last = at + n_bytes >= size
                    code, n, end = _call(self.rt, addr + at, n_bytes, last, ends, ENDS_PER_CALL)
                    if n:
                        yield at, found[:n]
                    if _walk_ends(self, at, end, code):
                        return
                    if n == 0 or (last and n < ENDS_PER_CALL):
                        return   # the end, or a record longer than a call's bytes, which no job writes
                    at += ends[n - 1]
            finally:
                del held
                mm.close()


def count(rt: RecordType, f: BinaryIO, lo: int, hi: int) -> Tuple[int, Optional[int], int]:
    """The records of the bytes lo to hi of a file as :class:`Walk` finds them: their
    number, the offset of the end-of-data marker met (None: none) and 0 or 331."""
    w = Walk(rt, f, lo, hi)
    n = sum(len(ends) for _, ends in w)
    return n, w.data_end, w.code


def count_mapped(rt: RecordType, path: str, lo: int) -> Tuple[int, Optional[int], int]:
    """As :func:`count`, over the bytes from lo to the end of a file the caller made
    (:class:`MappedWalk`)."""
    w = MappedWalk(rt, path, lo)
    n = sum(len(ends) for _, ends in w)
    return n, w.data_end, w.code


class Seeker:
    """Record starts in the bytes lo to hi of a file of a type that brel32_record_seek
    says can be searched from any place (lo is a record start); read(at, n) gives up to
    n bytes of the file from at."""

    def __init__(self, rt: RecordType, step: int, lead: int, read: Callable[[int, int], bytes], lo: int, hi: int) -> None:
        self.rt, self.step, self.lead, self.read, self.lo, self.hi = rt, step, lead, read, lo, hi
        self._one = (ctypes.c_int32 * 1)()

    def first_end(self, at: int) -> Tuple[int, bool]:
        """The first record end that a walk from at finds (hi: none before hi), or the
        offset of the end-of-data marker it meets first and True."""
        if at >= self.hi:
            return self.hi, False
        n = WINDOW
        while True:
            want = min(n, self.hi - at, MOST_PER_CALL)
            data = self.read(at, want)
            last = at + len(data) >= self.hi or len(data) < want   # a file that ends early ends here
            code, found, end = _call(self.rt, data, len(data), last, self._one, 1)
            if end >= 0:
                return at + end, True
            if found:
                return at + self._one[0], False
            if code != 0 or last or want == MOST_PER_CALL:   # no record is that long
                return self.hi, False
            n *= 2

    def start_at(self, off: int) -> Tuple[int, bool]:
        """The first record start at or after off (hi: none), or the offset of an
        end-of-data marker that the search met first and True."""
        if off <= self.lo:
            return self.lo, False
        if off >= self.hi:
            return self.hi, False
        if self.step:
            return min(self.hi, self.lo + -(-(off - self.lo) // self.step) * self.step), False
        return self.first_end(max(self.lo, off - self.lead))

    def end_of(self, at: int) -> int:
        """The end of the record that starts at at."""
        if self.step:
            return min(self.hi, at + self.step)
        return self.first_end(at)[0]

    def data_end(self) -> int:
        """Where the records end: at the end-of-data marker that follows the last of them
        (as a trailer a job writes), else at hi. Raises 331 when the bytes end inside a
        record."""
        back = WINDOW
        while True:
            off = max(self.lo, self.hi - back)
            s, marked = self.start_at(off)
            if marked:
                return s
            if s < self.hi or off == self.lo:
                break
            back *= 4   # the last record is longer
        data = self.read(s, self.hi - s)
        code, _, end = _call(self.rt, data, len(data), True, None, 0)
        if end >= 0:
            return s + end
        if code != 0:
            raise Error(code)
        return self.hi
