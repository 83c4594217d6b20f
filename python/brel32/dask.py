"""A sort of files on shared storage across the workers of a Dask cluster.

:func:`sort_files` writes, byte for byte, what one job over the same inputs in the same
order writes. The inputs are cut into chunks at record boundaries, found by seeking
where the record type allows it, else by a walk from each file's start, and where the
job numbers its records or says which it reads, the records of every chunk are counted
first; one task per chunk sorts it into a run; samples of the runs
give splitter records; one task per partition cuts every run at its splitters, merges
the slices (duplicates, SUM, OUTR, ADDR and KEYO happen here, with the numbers the
records have in the whole input) and writes a part; the parts are joined into the
output. A job keeps everything it makes in a directory of its own, which it removes
when it ends, and every task writes under a name of its own try and renames when done,
so Dask may run it again on another worker.
"""
from __future__ import annotations

import bisect
import contextlib
import errno
import functools
import glob
import mmap
import os
import shutil
import stat
import sys
import time
import uuid
from array import array
from dataclasses import dataclass, field, replace
from typing import Iterable, List, Optional, Tuple, Union

import brel32
from . import _records as cr
from . import _statements as cs

__all__ = ["sort_files", "Unsupported", "InputChanged", "INPUT_CHANGED"]

CHUNK_BYTES = 64 << 20
MARKER_BYTES = 16   # an end-of-data marker is shorter
WORK_DIR_MAX = 100  # the longest WORK directory the library takes, its final / included
NUMBER_BYTES = 4    # a record number, as ADDR writes it
TXT = 2             # BREL32_TYPE_TXT
MOST_RECORDS = 0xFFFFFFFF   # a job that reads as many records fails (330)


class Unsupported(ValueError):
    """A job that the distributed form cannot run as one job would."""


# The result code of an input that changed while the job read it: 216, reading an input
# failed, with no system error.
INPUT_CHANGED = 21600


class InputChanged(brel32.Error):
    """An input file that is not what the job planned: ``path`` names it, the message
    says what changed."""

    def __init__(self, context: str, path: str) -> None:
        super().__init__(INPUT_CHANGED, context, path)

    def __reduce__(self):
        return (InputChanged, (self.context, self.path))


RECORD_NUMBER_ITEMS = {b"RRN", b"RBA", b"ARRN"}
# What happens when the records of all chunks come together, in the merges.
AFTER_MERGE = {"DUPO", "DUPE", "DUPI", "DUPK", "SUM", "OUTR", "ADDR", "KEYO"}
# Which records are read (the chunk plan gives each chunk its own), where the output
# goes (the join) and where work files go (the job's directory).
READ_LIMITS = {"ORIG", "LIMI", "LAST"}
WHOLE_JOB = READ_LIMITS | {"APPE", "WORK", "BYPA"}
# The header of each file type that has one: the bytes it needs to be read, and its layout.
HEADER_TYPES = {cr.RV: 4, cr.CVS: 58, cr.DB3: 12}


@dataclass
class Plan:
    rtype: cr.RecordType            # the record type, from the library (and the first file's header)
    chunk_control: bytes            # each chunk's own ORIG or LIMI is added to it
    merge_control: bytes
    cut_control: Optional[bytes]    # the keys that cut runs into partitions; None: one partition
    bypass: int                     # BYPA: the bytes of each file's header (see header_records)
    keep_header: bool
    output_not_input: bool          # the output may not be one of the inputs
    numbered: bool = False          # the output holds record numbers (ADDR, KEYO, RRN, RBA, ARRN)
    first: int = 0                  # ORIG: the first record read (0: none)
    last: int = 0                   # LIMI, LAST: the last record read (0: none)
    append: bool = False            # APPE
    head: bytes = b""               # RV, CVS, DB3: the first input's header, in front of every piece
    db3: bool = False
    step: int = 0                   # cr.seek_of: how record starts are found from any place,
    lead: int = 0
    marks: bool = True              # and whether an end-of-data marker may end a file's data
    ends_files: bool = True         # each run has its ends file beside it (else they are searched)
    header_records: Optional[int] = None   # BYPA(n,HEAD): each file's header is its first n records
    # How the runs and slices are read (see _run_form): their record type and the bytes
    # that follow each piece whose last bytes are a record; end_control, the merge
    # statements as the job has them, gives what is written after the last mark.
    run_rtype: Optional[cr.RecordType] = None   # None: that of the inputs
    pad: bytes = b""
    end_control: Optional[bytes] = None         # None: merge_control


def _unquoted(word: bytes) -> bytes:
    """An operand as a job reads it: a word between quotes is the bytes between them."""
    return word[1:-1] if len(word) >= 2 and word[0] == word[-1] == ord('"') else word


def _head_unit(word: bytes) -> bool:
    """Whether the unit of BYPA(n,unit) is HEAD, as a job reads it: the word shortened to
    four letters is HEAD or a beginning of it; any other is D or R."""
    w = word.upper()[:4]
    return bool(w) and b"HEAD".startswith(w)


def _keys(sts: List[cs.Statement]) -> Optional[list]:
    """The SORT or MERG keys as (field, operand words), the field (position, length) or
    ('#', n); None when a key has a form that is not read here (a Z length)."""
    out = []
    for st in sts:
        if st.name not in ("SORT", "MERG"):
            continue
        w, i = st.operands, 0
        while i < len(w):
            if w[i].startswith(b"#"):
                out.append((("#", cs.number(w[i][1:])), w[i:i + 3]))
                i += 3
            else:
                if i + 1 >= len(w) or not w[i + 1].isdigit():
                    return None
                out.append(((cs.number(w[i]), cs.number(w[i + 1])), w[i:i + 4]))
                i += 4
    return out


def _dup_fields(st: cs.Statement) -> Optional[list]:
    """The fields of a DUPO, DUPE or DUPI list; None for no list (the whole record)."""
    fields, w, i = [], [x for x in st.operands if not x.upper().startswith(b"B")], 0
    if not w:
        return None
    while i < len(w):
        if w[i].startswith(b"#"):
            fields.append(("#", cs.number(w[i][1:])))
            i += 1
        elif i + 1 < len(w) and w[i + 1].upper() == b"E":
            fields.append((cs.number(w[i]), 1 << 30))
            i += 2
        else:
            fields.append((cs.number(w[i]), cs.number(w[i + 1]) if i + 1 < len(w) else 0))
            i += 2
    return fields


def _inside(key: tuple, fields: list) -> bool:
    if key[0] == "#":
        return key in fields
    return any(f[0] != "#" and f[0] <= key[0] and key[0] + key[1] <= f[0] + f[1] for f in fields)


def _partition_keys(text: bytes, sts: List[cs.Statement], merge: bytes) -> Optional[bytes]:
    """The control text whose keys cut the runs into partitions: the job's keys, or,
    where a duplicate list does not hold every key, the leading keys that lie inside
    its fields, so that records equal in those fields (a group of duplicates) always
    land in one partition. None: no key may cut, the merge is one partition."""
    keys = _keys(sts)
    lists = [_dup_fields(st) for st in sts if st.name in ("DUPO", "DUPE", "DUPI")]
    lists = [f for f in lists if f is not None]
    if not lists:
        return merge
    if keys is None:
        return None
    lead = []
    for field_, words in keys:
        if not all(_inside(field_, f) for f in lists):
            break
        lead.append(words)
    if len(lead) == len(keys):
        return merge
    if not lead:
        return None
    rest = cs.without(text, sts, {"SORT", "MERG", "INCL", "OMIT"} | AFTER_MERGE | WHOLE_JOB)
    return rest + b" SORT(" + b",".join(b",".join(w) for w in lead) + b")"


def plan(control: Union[str, bytes, None], crlf: bool = False, work: str = "") -> Plan:
    """Checks the statements and derives those of the chunk sorts and of the partition
    merges; work, when given, is the directory of their work files."""
    brel32.check(control, crlf=crlf)
    rtype = cr.record_type(control, crlf)
    text = brel32._bytes(control)
    if crlf:
        text = b"FILE(TXT) " + text
    sts = cs.statements(text)
    names = {st.name for st in sts}
    keyed = bool(names & {"SORT", "MERG"})
    bypass, keep, first, last, header_records = 0, False, 0, 0, None
    for st in sts:
        if st.name == "BYPA":   # the last one decides
            header_records = None
            words = [_unquoted(w) for w in st.operands]
            if len(words) > 1 and _head_unit(words[1]):
                bypass, keep, header_records = 0, True, cs.number(words[0])
            elif words:
                bypass = cs.number(words[0])
                keep = len(words) < 2 or not words[1].upper().startswith(b"D")
            else:
                bypass, keep = rtype.record_length, True
        elif st.name == "ORIG" and st.operands:
            first = cs.number(st.operands[0])
        elif st.name in ("LIMI", "LAST") and st.operands:
            last = cs.number(st.operands[0])
    numbered = bool(names & {"ADDR", "KEYO"}) or any(
        st.name == "OUTR" and any(w.upper() in RECORD_NUMBER_ITEMS for w in st.operands) for st in sts)
    extra = b' WORK("' + work.encode("utf-8", "surrogateescape") + b'")' if work else b""
    chunk = cs.without(text, sts, AFTER_MERGE | WHOLE_JOB) + extra
    merge = cs.without(text, sts, {"INCL", "OMIT"} | WHOLE_JOB) + extra
    cut = _partition_keys(text, sts, merge) if keyed else None
    # As a job does, a copy and a sort that selects, reshapes or groups records refuse
    # an output that is one of the inputs, unless OVER allows it.
    guards = (not keyed or bool(names & ({"INCL", "OMIT"} | AFTER_MERGE))) and "OVER" not in names
    return Plan(rtype, chunk, merge, cut, bypass, keep, guards, numbered, first, last, "APPE" in names,
                db3=rtype.file_type == cr.DB3, header_records=header_records)


def _with_header(p: Plan, path: str) -> Plan:
    """RV, CVS and DB3: the layout the first input's header gives every file, as a job
    reads it; the header goes in front of every piece a task sorts or merges."""
    need = HEADER_TYPES.get(p.rtype.file_type)
    if need is None:
        return p
    with open(path, "rb") as f:
        h = f.read(need)
        if len(h) < need:   # too short for its own header: reading it failed, as a job finds (216)
            raise brel32.Error(21600, "the first input is shorter than its file type's header", path)
        rt = cr.RecordType.from_buffer_copy(p.rtype)
        if rt.file_type == cr.RV:
            rt.length_width, size = (2 if int.from_bytes(h[2:4], "little") > 255 else 1), 4
        elif rt.file_type == cr.CVS:
            rt.length_width, size = (4 if int.from_bytes(h[56:58], "big") >= 4096 else 2), 128
        else:
            rt.record_length, size = int.from_bytes(h[10:12], "little"), int.from_bytes(h[8:10], "little")
            if rt.record_length < 1:
                raise brel32.Error(24500, "the DB3 header gives records of no length", path)
        f.seek(0)
        head = f.read(size)
    return replace(p, rtype=rt, bypass=size, keep_header=True, head=head)


CVS_PADDING = b"\0" * 4   # the last four bytes of a CVS file, or fewer, make no record


def _run_form(p: Plan) -> Plan:
    """The plan with the form its runs and slices are read in, so that every record a
    task writes is read back as a record, as it was read from the input. A CVS file's
    last four bytes are padding, never a record: a chunk that does not end its file, a
    run and a slice get four bytes of padding after their records, which their last
    record, of four bytes or more, stands in front of. A GP end list may stand inside
    records written side by side (the end of one and the start of the next) or inside
    a last line given its line end; a run or a slice holds no mark (a chunk ends in
    front of its file's mark), so the merges and the walks of the runs read them with
    no end list, and the list the job writes after its records comes from the job's
    own statements."""
    rt = p.rtype
    if rt.file_type == cr.CVS:
        return replace(p, pad=CVS_PADDING)
    if rt.file_type != cr.GP or rt.end_length <= 0:
        return p
    runs = cr.RecordType.from_buffer_copy(rt)
    runs.end_length = 0
    term = bytes(rt.terminator[:max(0, min(rt.terminator_length, len(rt.terminator)))])
    gp = b"FILE(GP,(" + b",".join(b"%d" % b for b in term) + b"),())"
    merge = cs.without(p.merge_control, cs.statements(p.merge_control), {"FILE"}) + b" " + gp
    got = cr.record_type(merge)   # the merges must read the lines of the job, without the list
    if got.file_type != cr.GP or got.end_length != 0 or bytes(got.terminator[:got.terminator_length]) != term:
        raise Unsupported("the merges cannot be given the job's GP lines without their end list")
    return replace(p, run_rtype=runs, merge_control=merge, end_control=p.merge_control)


def _runs_type(p: Plan) -> cr.RecordType:
    return p.run_rtype if p.run_rtype is not None else p.rtype


class _KeyOrder:
    """Keys.compare over the records of the job's runs. RV and CVS records begin with a
    length whose width the file's header gives, which a compiled key list does not see:
    they are compared as the VS records of the same data, whose fields are the same."""

    def __init__(self, control: bytes, rt: cr.RecordType) -> None:
        self.width = rt.length_width if rt.file_type in (cr.RV, cr.CVS) else 0
        self.cvs = rt.file_type == cr.CVS
        if self.width:
            control = cs.without(control, cs.statements(control), {"FILE"}) + b" FILE(VS)"
        self.keys = brel32.Keys(control)

    def _vs(self, rec: bytes) -> bytes:
        w = self.width
        if self.cvs:
            n = int.from_bytes(rec[0:2], "big") & 0x0FFF if w == 2 else int.from_bytes(rec[2:4], "big")
        else:
            n = int.from_bytes(rec[0:w], "little")
        return n.to_bytes(2, "little") + rec[w:w + n]

    def compare(self, a: bytes, b: bytes) -> int:
        if self.width:
            a, b = self._vs(a), self._vs(b)
        return self.keys.compare(a, b)

    def close(self) -> None:
        self.keys.close()


# --- the job's own files --------------------------------------------------------------

class _Job:
    """The directory of one distributed job, named by its id, and the names of its files:
    it holds everything the tasks make, and only it is removed at the end, with the
    temporary output files the job made beside the output."""

    def __init__(self, work_dir: Optional[str], output: str) -> None:
        self.id = uuid.uuid4().hex[:12]
        base = os.path.abspath(work_dir) if work_dir is not None else os.path.dirname(output)
        if not os.path.isdir(base):
            raise FileNotFoundError(errno.ENOENT, "work_dir is no directory", base)
        self.dir = os.path.join(base, f".brel32-{self.id}")
        if len(os.fsencode(self.dir)) + 1 > WORK_DIR_MAX or '"' in self.dir:
            raise ValueError(f"work_dir {base!r} is too long for the work files of the library "
                             f"({WORK_DIR_MAX - 22} bytes at most, no double quote)")
        self.out_tmp = os.path.join(os.path.dirname(output), f".{os.path.basename(output)}.brel32-{self.id}-")
        os.mkdir(self.dir, 0o700)

    def run(self, fi: int, ci: int) -> str:
        return os.path.join(self.dir, f"run-{fi:05d}-{ci:06d}")

    def part(self, i: int) -> str:
        return os.path.join(self.dir, f"part-{i:05d}")

    def remove(self) -> None:
        """Removes the job's directory and its temporary outputs; a task still running
        may put a file into it meanwhile, so the removal is tried again."""
        for _ in range(50):
            shutil.rmtree(self.dir, ignore_errors=True)
            for name in glob.glob(glob.escape(self.out_tmp) + "*"):
                with contextlib.suppress(OSError):
                    os.remove(name)
            if not os.path.lexists(self.dir):
                return
            time.sleep(0.1)


@contextlib.contextmanager
def _scratch(job_dir: str, task: str):
    """A directory of this try of a task in the job's directory; what earlier tries of
    the task left (their directories, their files not yet renamed) is removed first.
    Fails when the job's directory is gone: the job has ended."""
    for old in glob.glob(os.path.join(glob.escape(job_dir), glob.escape(task) + ".try-*")):
        shutil.rmtree(old, ignore_errors=True)
    path = os.path.join(job_dir, f"{task}.try-{uuid.uuid4().hex[:8]}")
    os.mkdir(path, 0o700)
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


# --- the inputs as planned ------------------------------------------------------------

@dataclass(frozen=True)
class Stamp:
    """What identifies an input as the job planned it: its device, inode, size and
    modification time."""
    dev: int
    ino: int
    size: int
    mtime_ns: int

    @staticmethod
    def of(path: str) -> "Stamp":
        st = os.stat(path)
        return Stamp(st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def _unchanged(path: str, planned: Stamp) -> None:
    """Raises InputChanged when the file is no longer what the job planned."""
    try:
        now = Stamp.of(path)
    except OSError as e:
        raise InputChanged(f"the input is gone since the job was planned ({e.strerror})", path) from None
    if now == planned:
        return
    if (now.dev, now.ino) != (planned.dev, planned.ino):
        what = "another file has taken its name"
    elif now.size != planned.size:
        what = f"its size went from {planned.size} to {now.size} bytes"
    else:
        what = "it was written to"
    raise InputChanged(f"the input changed since the job was planned: {what}", path)


# --- records in files -----------------------------------------------------------------

def _ends_name(run: str) -> str:
    return run + ".ends"


def _numbers_name(run: str) -> str:
    return run + ".nums"


def _write_ends(run: str, rt: cr.RecordType, first: int, out: str) -> int:
    """Writes the record ends of the run from offset first on to out, as the library
    gives them: pieces of 4-byte ends, each counted from its base, then the base and
    the number of ends of every piece and the number of pieces (8 bytes each, in the
    machine's order); the number of records."""
    n, index = 0, array("q")
    with open(out, "wb") as o:
        walk = cr.MappedWalk(rt, run, first)
        for base, ends in walk:
            o.write(ends)
            index.extend((base, len(ends)))
            n += len(ends)
        if walk.code:
            raise brel32.Error(walk.code, f"the run {run}")
        index.append(len(index) // 2)
        index.tofile(o)
    return n


class _RunRecords:
    """The records of a sorted run, for samples and binary searches: they begin at first
    (after a header) and end at size (a trailer a job writes after them, as FE's end
    byte, is no record)."""
    mm: object
    first: int
    size: int

    def start_at(self, off: int) -> int:
        """The first record start at or after off (size: none)."""
        raise NotImplementedError

    def end_of(self, at: int) -> int:
        raise NotImplementedError

    def close(self) -> None:
        pass

    def record(self, at: int) -> bytes:
        return self.mm[at:self.end_of(at)]

    def sample(self, n: int) -> List[bytes]:
        out, seen, span = [], set(), self.size - self.first
        for i in range(n):
            at = self.start_at(self.first + span * i // n)
            if at < self.size and at not in seen:
                seen.add(at)
                out.append(self.record(at))
        return out

    def upper_bound(self, keys: "_KeyOrder", splitter: Optional[bytes]) -> int:
        """Offset of the first record whose keys are greater than the splitter's: records
        equal to a splitter stay on its left."""
        if splitter is None:
            return self.size
        lo, hi = self.first, self.size
        while lo < hi:
            m = self.start_at((lo + hi + 1) // 2)
            if m >= hi:
                m = lo
            e = self.end_of(m)
            if keys.compare(self.mm[m:e], splitter) > 0:
                hi = m
            else:
                lo = e
        return lo


class _EndsRecords(_RunRecords):
    """The records of a run whose ends file (_write_ends) holds the end of each."""

    def __init__(self, mm, ends, first: int = 0) -> None:
        self.mm, self.first, self._views, self.count = mm, first, [], 0
        self.bases: List[int] = []
        self.pieces: list = []
        self.lasts: List[int] = []    # the last end of each piece
        self.before: List[int] = []   # the records before each piece
        if len(ends) >= 8:
            whole = memoryview(ends)
            self._views.append(whole)
            pieces = int.from_bytes(whole[len(whole) - 8:], sys.byteorder, signed=True)
            index = whole[len(whole) - 8 - 16 * pieces:len(whole) - 8].cast("q")
            self._views.append(index)
            at, k = 0, 0
            for i in range(pieces):
                base, n = index[2 * i], index[2 * i + 1]
                raw = whole[at:at + 4 * n]
                piece = raw.cast("i")
                self._views += [raw, piece]
                at += 4 * n
                self.bases.append(base)
                self.pieces.append(piece)
                self.lasts.append(base + piece[-1])
                self.before.append(k)
                k += n
            self.count = k
        self.size = self.lasts[-1] if self.lasts else first

    def close(self) -> None:
        for v in reversed(self._views):
            v.release()   # the mapping may then be closed

    def start_at(self, off: int) -> int:
        if off <= self.first:
            return self.first
        k = bisect.bisect_left(self.lasts, off)
        if k == len(self.pieces):
            return self.size
        base = self.bases[k]
        return base + self.pieces[k][bisect.bisect_left(self.pieces[k], off - base)]

    def index_at(self, at: int) -> int:
        """The number of records before the record that starts at at."""
        k = bisect.bisect_right(self.lasts, at)
        if k == len(self.pieces):
            return self.count
        return self.before[k] + bisect.bisect_right(self.pieces[k], at - self.bases[k])

    def end_of(self, at: int) -> int:
        k = bisect.bisect_right(self.lasts, at)
        base = self.bases[k]
        return base + self.pieces[k][bisect.bisect_right(self.pieces[k], at - base)]


class _SeekRecords(_RunRecords):
    """The records of a run of a type whose record starts are found from any place
    (cr.Seeker): no ends file, a search where a start is needed."""

    def __init__(self, mm, size: int, p: "Plan", first: int) -> None:
        self.mm, self.first = mm, first

        def read(at: int, n: int) -> bytes:
            return mm[at:at + n]

        rt = _runs_type(p)
        self.size = cr.Seeker(rt, p.step, p.lead, read, first, size).data_end() if size > first else first
        self._seek = cr.Seeker(rt, p.step, p.lead, read, first, self.size)

    def start_at(self, off: int) -> int:
        return self._seek.start_at(off)[0]

    def end_of(self, at: int) -> int:
        return self._seek.end_of(at)


@contextlib.contextmanager
def _run(run: str, p: "Plan"):
    """The records of a run (and of its ends file, where the job writes them), mapped
    while they are used."""
    first = len(p.head)
    with contextlib.ExitStack() as stack:
        mm, size = stack.enter_context(_mapped(run))
        if p.ends_files:
            ends, _ = stack.enter_context(_mapped(_ends_name(run)))
            recs: _RunRecords = _EndsRecords(mm, ends, first)
        else:
            recs = _SeekRecords(mm, size, p, first)
        try:
            yield recs
        finally:
            recs.close()


@contextlib.contextmanager
def _mapped(path: str):
    """The file's bytes, mapped (b"" when it is empty), and its size. Only the job's own
    files are mapped: an input cut short under a mapping would end the process."""
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        if not size:
            yield b"", 0
            return
        mm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        try:
            yield mm, size
        finally:
            mm.close()


def _copy_range(src: str, a: int, b: int, dst: str, head: bytes = b"", tail: bytes = b"") -> int:
    """Writes head, the bytes a to b of src and tail to dst; the number of bytes of src
    copied, less than b - a when src ends before b."""
    with open(src, "rb") as fi, open(dst, "wb") as fo:
        if head:
            fo.write(head)
            fo.flush()
        left, at = b - a, a
        while left > 0:
            n = 0
            if hasattr(os, "copy_file_range"):
                with contextlib.suppress(OSError):
                    n = os.copy_file_range(fi.fileno(), fo.fileno(), left, at)
            if n <= 0:
                fi.seek(at)
                data = fi.read(min(left, 8 << 20))
                if not data:
                    break
                fo.seek(0, os.SEEK_END)
                fo.write(data)
                fo.flush()
                n = len(data)
            left -= n
            at += n
        if tail:
            fo.seek(0, os.SEEK_END)
            fo.write(tail)
    return at - a


def _copy_into(fd: int, src: str, a: int, b: int) -> None:
    """Writes the bytes a to b of src at the current place of the descriptor fd."""
    with open(src, "rb") as f:
        left, at = b - a, a
        while left > 0:
            n = os.sendfile(fd, f.fileno(), at, left)
            if n <= 0:
                raise OSError(errno.EIO, f"short copy of {src}")
            left -= n
            at += n


# --- planning the chunks --------------------------------------------------------------

@dataclass
class _FilePlan:
    """The chunks of one input: (start, end, records) each (records None: the chunk's
    task counts them), the offset of the end-of-data marker that ends its data (None:
    none, or not known yet), and 331 when its bytes end inside a record."""
    chunks: List[Tuple[int, int, Optional[int]]]
    data_end: Optional[int]
    code: int = 0


def _chunks_of(path: str, rt: cr.RecordType, header: int, chunk_bytes: int) -> _FilePlan:
    """The chunks of a file after its header of the given bytes, cut at record ends about
    chunk_bytes apart, up to its end-of-data marker or its end (bytes after its last
    whole record stay in the last chunk, whose job fails on them as one job would), with
    the records of each, by a walk of the whole file."""
    size = os.path.getsize(path)
    lo = min(header, size)
    if size <= lo:
        return _FilePlan([(lo, lo, 0)], None)
    cuts, counts, target, n = [lo], [], lo + chunk_bytes, 0
    with open(path, "rb") as f:
        walk = cr.Walk(rt, f, lo, size)
        for base, ends in walk:
            done = 0
            while True:
                i = bisect.bisect_left(ends, target - base, done)
                if i >= len(ends):
                    break
                cuts.append(base + ends[i])
                counts.append(n + i + 1 - done)
                n, done = 0, i + 1
                target = cuts[-1] + chunk_bytes
            n += len(ends) - done
    end = size if walk.data_end is None else walk.data_end
    while len(cuts) > 1 and cuts[-1] >= end:   # a cut at the marker or the end leaves no chunk after it
        cuts.pop()
        n += counts.pop()
    counts.append(n)
    return _FilePlan([(a, b, c) for a, b, c in zip(cuts, cuts[1:] + [end], counts)], walk.data_end, walk.code)


def _cuts_of(path: str, p: Plan, header: int, chunk_bytes: int) -> _FilePlan:
    """The chunks of a file whose record starts are found from any place, after its
    header of the given bytes: a cut at the first record start at or after every
    chunk_bytes, found by a search that reads a few bytes there and none between. Their
    tasks count the records and find the end-of-data marker (a marker never holds a
    record start, so it lies whole in one chunk); a search that meets one cuts no more,
    what follows it is no data."""
    size = os.path.getsize(path)
    lo = min(header, size)
    if size <= lo:
        return _FilePlan([(lo, lo, 0)], None)
    cuts = [lo]
    with open(path, "rb") as f:
        def read(at: int, n: int) -> bytes:
            f.seek(at)
            return f.read(n)

        seek = cr.Seeker(p.rtype, p.step, p.lead, read, lo, size)
        at = lo + chunk_bytes
        while at < size:
            cut, marked = seek.start_at(at)
            if marked or cut >= size:
                break
            cuts.append(cut)
            at = cut + chunk_bytes
    return _FilePlan([(a, b, None) for a, b in zip(cuts, cuts[1:] + [size])], None)


def _headers(names: List[str], p: Plan) -> Tuple[List[int], bytes]:
    """The bytes of each input's BYPA header, and the line end that the first one lacks
    (a file that is all header, its last line without its end). BYPA(n,HEAD) measures
    each file's own first n records; a count of bytes is the same for every file."""
    if p.header_records is None:
        return [p.bypass] * len(names), b""
    out, head_end = [], b""
    for i, n in enumerate(names):
        with open(n, "rb") as f:
            h, missing = cr.header(p.rtype, f, p.header_records, os.fstat(f.fileno()).st_size)
        out.append(h)
        if i == 0:
            head_end = missing
    return out, head_end


def _count_chunk(path: str, rt: cr.RecordType, a: int, b: int) -> Tuple[int, Optional[int], int]:
    """A task: the records of the bytes a to b of an input, the offset of the end-of-data
    marker met (None: none) and 0, or 331 when the bytes end inside a record."""
    with open(path, "rb") as f:
        return cr.count(rt, f, a, b)


def _counted(client, futures: list, names: List[str], files: List[_FilePlan], rt: cr.RecordType,
             retries: int) -> List[_FilePlan]:
    """The chunks of inputs cut by seeking with the records of each, counted by tasks
    (their futures go into futures), as a walk of the client would give them: a file's
    chunks end at its marker, in the chunk that holds it, and its last chunk gives 331
    when its bytes end inside a record."""
    todo = [(fi, a, b) for fi, fp in enumerate(files) for a, b, records in fp.chunks if records is None]
    mine = [client.submit(_count_chunk, names[fi], rt, a, b, pure=False, retries=retries) for fi, a, b in todo]
    futures += mine
    counts = iter(client.gather(mine))
    out = []
    for fp in files:
        chunks, data_end, code = [], None, 0
        for a, b, records in fp.chunks:
            n, end, code = (records, None, 0) if records is not None else next(counts)
            if data_end is None:
                if end is not None:
                    data_end, b = end, end
                if not (chunks and a == b == data_end):   # a cut at the marker leaves no chunk after it
                    chunks.append((a, b, n))
        out.append(_FilePlan(chunks, data_end, 0 if data_end is not None else code))
    return out


@dataclass
class _Chunk:
    """One chunk task: the bytes a to b of the input, its records' numbers from first
    on in the whole input (records None: not counted by the client) and the statements
    it adds (its ORIG or LIMI)."""
    index: int
    path: str
    a: int
    b: int
    records: Optional[int]
    first: int
    run: str
    stamp: Stamp
    bad_end: bool = False   # the file's bytes end inside a record: its job fails on them
    extra: bytes = b""
    file: int = 0
    walk: bool = False      # cut by seeking: its task finds its records and marker
    tail: bytes = b""       # after its bytes in its task's copy (Plan.pad: it does not end its file)


def _read_plan(p: Plan, chunks: List[_Chunk]) -> List[_Chunk]:
    """The chunks that hold records the job reads, each with its share of ORIG and LIMI:
    a chunk wholly before the first record read is left out (unless its bytes end inside
    a record, which a job fails on), and so is every chunk after the last."""
    out = []
    for c in chunks:
        last = c.first + c.records - 1
        extra = b""
        if p.last:
            if c.first > p.last and c.records:
                break
            if p.last <= last:
                extra += b" LIMI(%d)" % (p.last - c.first + 1)
        if p.first:
            if last < p.first and not c.bad_end:
                continue
            if c.first < p.first:
                extra += b" ORIG(%d)" % (p.first - c.first + 1)
        out.append(replace(c, extra=extra))
        if p.last and p.last <= last:
            break
    return out


def _tail(control: bytes, head: bytes, marker: bytes, job_dir: str) -> bytes:
    """What a job of these statements writes after its records when its input holds no
    record before the bytes marker (b"": no input bytes at all), after the header."""
    with _scratch(job_dir, "tail") as local:
        src, out = os.path.join(local, "in"), os.path.join(local, "out")
        with open(src, "wb") as f:
            f.write(head + marker)
        brel32.sort(src, out, control)
        with open(out, "rb") as f:
            return f.read()[len(head):]


# --- the tasks ------------------------------------------------------------------------

def _sort_chunk(c: _Chunk, p: Plan, samples: int, job_dir: str) -> dict:
    """Sorts the chunk into its run, beside which go, where the job keeps them, the ends
    of its records and, for a job that writes record numbers, their numbers in the whole
    input; returns samples of the run, and for a chunk cut by seeking that it walks the
    number of its records and the offset of the end-of-data marker that ends it (None:
    none), as the job would find them (the chunk's own job reads up to the marker). The
    chunk must be what was planned: its bytes all there, the file unchanged when the run
    is done."""
    where = f"chunk {c.index} of {c.path} (bytes {c.a} to {c.b})"
    records, data_end, head = c.records, None, len(p.head)
    if not os.path.exists(c.run):   # a run of an earlier try is whole: renamed when done, after its ends
        with _scratch(job_dir, f"chunk-{c.index:06d}") as local:
            piece = os.path.join(local, "chunk")
            got = _copy_range(c.path, c.a, c.b, piece, p.head, c.tail)
            if got != c.b - c.a:
                _unchanged(c.path, c.stamp)
                raise InputChanged(f"the input changed since the job was planned: {where} holds {got} bytes", c.path)
            if c.walk:   # the piece is the task's own: walked where it lies
                records, end, _ = cr.count_mapped(p.rtype, piece, head)
                if end is not None:   # the job reads up to the marker, as a walked plan's chunk ends there
                    data_end = c.a + end - head
                    os.truncate(piece, end)
            run = os.path.join(local, "run")
            try:
                brel32.sort(piece, run, p.chunk_control + c.extra)
            except brel32.Error as e:
                raise brel32.Error(e.code, where, e.path, e.offset, e.length) from None
            if p.pad:   # its last record is read as one
                with open(run, "ab") as f:
                    f.write(p.pad)
            ends = os.path.join(local, "ends")
            if p.ends_files:
                n = _write_ends(run, _runs_type(p), len(p.head), ends)
            if p.numbered:
                nums = os.path.join(local, "nums")
                _record_numbers(piece, p.chunk_control + c.extra, c, n, os.path.join(local, "addr"), nums, where)
            # The run goes last: a run that is there has its ends and numbers beside it.
            if p.numbered:
                os.replace(nums, _numbers_name(c.run))
            if p.ends_files:
                os.replace(ends, _ends_name(c.run))
            os.replace(run, c.run)
    elif c.walk:   # the run of an earlier try: the records and marker of its chunk once more
        with open(c.path, "rb") as f:
            records, data_end, _ = cr.count(p.rtype, f, c.a, c.b)
    _unchanged(c.path, c.stamp)
    with _run(c.run, p) as recs:
        smp = recs.sample(samples) if recs.size > recs.first and p.cut_control else []
    return {"samples": smp, "records": records, "data_end": data_end}


def _record_numbers(piece: str, control: bytes, c: _Chunk, n: int, addr: str, out: str, where: str) -> None:
    """The numbers, in the whole input, of the n records of the chunk's run, in the
    run's order: a sort of the same records, numbered from the chunk's first record on,
    that writes their numbers (ADDR)."""
    try:
        got = brel32.sort(piece, addr, control + b" ADDR", record_numbers=array("I", range(c.first, c.first + c.records)))
    except brel32.Error as e:
        raise brel32.Error(e.code, where, e.path, e.offset, e.length) from None
    if got != n:
        raise RuntimeError(f"{where}: the numbers of {got} records for a run of {n}")
    with open(addr, "rb") as f, open(out, "wb") as o:
        o.write(f.read(NUMBER_BYTES * n))   # what follows them is the end a job writes


def _merge_part(runs: List[str], lo: Optional[bytes], hi: Optional[bytes], part: str, p: Plan, index: int,
                job_dir: str) -> int:
    """Cuts every run at the two splitters and merges the slices into part, the records
    carrying their numbers in the whole input where the job writes them."""
    keys = _KeyOrder(p.cut_control, p.rtype) if p.cut_control else None
    first = len(p.head)
    with _scratch(job_dir, f"part-{index:05d}") as local:
        slices, numbers = [], array("I") if p.numbered else None
        for i, run in enumerate(runs):
            with _run(run, p) as recs:
                if recs.size <= first:
                    continue
                a = recs.upper_bound(keys, lo) if keys and lo is not None else first
                b = recs.upper_bound(keys, hi) if keys and hi is not None else recs.size
                if numbers is not None:
                    ia, ib = recs.index_at(a), recs.index_at(b)
            if b > a:
                s = os.path.join(local, f"slice{i:06d}")
                _copy_range(run, a, b, s, p.head, p.pad)
                slices.append(s)
                if numbers is not None:
                    with open(_numbers_name(run), "rb") as f:
                        f.seek(NUMBER_BYTES * ia)
                        numbers.frombytes(f.read(NUMBER_BYTES * (ib - ia)))
        out = os.path.join(local, "part")
        count = 0
        if slices:
            try:
                count = brel32.sort(slices, out, p.merge_control, record_numbers=numbers)
            except brel32.Error as e:
                raise brel32.Error(e.code, f"merge of partition {index}", e.path, e.offset, e.length) from None
        else:
            open(out, "wb").close()
        os.replace(out, part)
        return count


@dataclass
class _Output:
    """How the parts become the output: the header in front (a kept BYPA header, the
    RV, CVS or DB3 header), the bytes each part has around its records (its header
    copy, what a job writes after its records), the end written once, the record count
    a DB3 header gets, and for APPE the output's old length and the bytes it restores."""
    head: bytes
    skip: int
    strip: int
    trailer: bytes
    count: Optional[int] = None
    append: Optional[Tuple[int, bytes, bytes]] = None   # old length, bytes 4..7, last byte
    txt: bool = False
    stamps: List[Tuple[str, Stamp]] = field(default_factory=list)


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _write_parts(fd: int, parts: List[str], o: _Output) -> None:
    _write_all(fd, o.head)
    for part in parts:
        size = os.path.getsize(part)
        if size > o.skip + o.strip:
            _copy_into(fd, part, o.skip, size - o.strip)
    _write_all(fd, o.trailer)
    if o.count is not None:   # the DB3 count, at bytes 4 to 7 of the file as a job writes it
        os.pwrite(fd, (o.count & 0xFFFFFFFF).to_bytes(4, "little"), 4)


def _appended_state(output: str, txt: bool) -> Optional[Tuple[int, bytes, bytes]]:
    """APPE: what a failed append must give back of an output that is there: its length,
    the bytes 4 to 7 that a DB3 count rewrites and its last byte (a TXT end byte that
    the first record replaces)."""
    try:
        with open(output, "rb") as f:
            if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                return None
            end = os.fstat(f.fileno()).st_size
            f.seek(4)
            kept = f.read(4 if end > 8 else max(0, end - 4))
            f.seek(max(0, end - 1))
            last = f.read(1) if end else b""
    except FileNotFoundError:
        return None
    return end, kept, last


def _undo_append(output: str, state: Tuple[int, bytes, bytes]) -> None:
    end, kept, last = state
    fd = os.open(output, os.O_RDWR)
    try:
        os.ftruncate(fd, end)
        if kept:
            os.pwrite(fd, kept, 4)
        if last:
            os.pwrite(fd, last, end - 1)
    finally:
        os.close(fd)


def _job_goes_on(job_dir: Optional[str]) -> None:
    """A task of a job that has ended (cancelled, failed) puts nothing in place."""
    if job_dir is not None and not os.path.isdir(job_dir):
        raise RuntimeError(f"the job of {job_dir} has ended")


def _join(parts: List[str], output: str, o: _Output, tmp_prefix: str, job_dir: Optional[str] = None) -> None:
    """Writes the output from the parts: under a temporary name beside it that replaces
    it when whole, or, for APPE, at the end of the output that is there, which is put
    back as it was when the join fails (and before a try that follows a failed one)."""
    for path, st in o.stamps:
        _unchanged(path, st)
    _job_goes_on(job_dir)
    if o.append is not None:
        _undo_append(output, o.append)   # a try after one that died half-way starts from the old output
        end, _, last = o.append
        fd = os.open(output, os.O_RDWR)
        try:
            os.lseek(fd, end - 1 if o.txt and last == b"\x1a" else end, os.SEEK_SET)
            _write_parts(fd, parts, o)
        except BaseException:
            os.close(fd)
            _undo_append(output, o.append)
            raise
        os.close(fd)
        return
    tmp = f"{tmp_prefix}{uuid.uuid4().hex[:8]}"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with contextlib.suppress(FileNotFoundError):
            old = os.stat(output)
            if stat.S_ISREG(old.st_mode):
                os.fchmod(fd, stat.S_IMODE(old.st_mode))   # the old output's mode carries over
        _write_parts(fd, parts, o)
        os.close(fd)
        fd = -1
        for path, st in o.stamps:
            _unchanged(path, st)
        _job_goes_on(job_dir)
        os.replace(tmp, output)
    except BaseException:
        if fd >= 0:
            os.close(fd)
        with contextlib.suppress(OSError):
            os.remove(tmp)
        raise


def _choose_splitters(samples: List[bytes], control: bytes, rt: cr.RecordType, partitions: int) -> List[bytes]:
    if partitions <= 1 or not samples:
        return []
    keys = _KeyOrder(control, rt)
    try:
        ordered = sorted(samples, key=functools.cmp_to_key(keys.compare))
        out = []
        for i in range(1, partitions):
            s = ordered[min(len(ordered) - 1, i * len(ordered) // partitions)]
            if not out or keys.compare(out[-1], s) < 0:
                out.append(s)
    finally:
        keys.close()
    return out


def _count(name: str, value, least: int, default: Optional[int] = None) -> Optional[int]:
    if value is None and default is not None:
        return default
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} must be at least {least}")
    return value


def sort_files(client, inputs: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]], output: Union[str, os.PathLike],
               control: Union[str, bytes, None], partitions: Optional[int] = None, join: bool = True, *,
               crlf: bool = False, chunk_bytes: int = CHUNK_BYTES, work_dir: Optional[Union[str, os.PathLike]] = None,
               samples_per_chunk: Optional[int] = None, retries: int = 2) -> int:
    """Sorts the input files on shared storage with the workers of a ``dask.distributed``
    client and writes output, byte for byte what ``brel32.sort(inputs, output,
    control)`` writes. Returns the number of records written.

    ``partitions`` (by default the number of worker threads) is the number of merge
    tasks; with ``join=False`` their parts are left as ``output.00000``,
    ``output.00001``, ... which joined in order are the output. Chunks hold about
    ``chunk_bytes`` of input. The job keeps its files in a directory of its own made
    inside ``work_dir`` (on the shared storage; by default the output's directory) and
    removes it at its end, whatever the end.

    Raises :class:`brel32.Error` naming the code, the input and the chunk when a task's
    job fails, :class:`InputChanged` (code 21600) naming the input when one changed
    while the job read it, and :class:`Unsupported` for APPE with ``join=False``."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    elif not isinstance(inputs, Iterable):
        raise TypeError(f"inputs must be a file name or a list of them, not {type(inputs).__name__}")
    if not isinstance(output, (str, bytes, os.PathLike)):
        raise TypeError(f"output must be a file name (str, bytes or a path), not {type(output).__name__}")
    if work_dir is not None and not isinstance(work_dir, (str, os.PathLike)):
        raise TypeError(f"work_dir must be a str or a path, not {type(work_dir).__name__}")
    names = [os.fsdecode(os.fspath(x)) if isinstance(x, (str, bytes, os.PathLike)) else x for x in inputs]
    brel32.quote_names(names + [os.fspath(output)])   # names of other types, or that hold a double quote, are refused
    partitions = _count("partitions", partitions, 1)
    chunk_bytes = _count("chunk_bytes", chunk_bytes, 1)
    samples_per_chunk = _count("samples_per_chunk", samples_per_chunk, 1)
    retries = _count("retries", retries, 0)
    brel32._options(crlf)
    output = _output_path(os.path.abspath(os.fsdecode(os.fspath(output))))
    names = [os.path.abspath(n) for n in names]
    for n in names:
        if not os.path.isfile(n):
            raise FileNotFoundError(errno.ENOENT, "no input file", n)
    stamps = [Stamp.of(n) for n in names]
    p = plan(control, crlf)
    if p.append and not join:
        raise Unsupported("APPE adds to one output file; join=False leaves the output in parts")
    if p.output_not_input and os.path.exists(output) and any(os.path.samefile(n, output) for n in names):
        raise brel32.Error(21100, path=output)
    job = _Job(os.fsdecode(os.fspath(work_dir)) if work_dir is not None else None, output)
    futures = []
    try:
        p = _with_header(plan(control, crlf, job.dir + "/"), names[0])
        if not p.cut_control:
            partitions = 1
        elif partitions is None:
            partitions = max(1, sum(client.nthreads().values()))
        step, lead, marks = cr.seek_of(p.rtype)
        # Where record starts are found from any place, the inputs are cut by seeking and
        # the runs searched; a job that needs the records counted from the input's start
        # (ORIG, LIMI, LAST, record numbers) has the chunks counted by tasks first. Where
        # they are not, a walk of the client cuts and counts them.
        seekable = bool(step or lead)
        by_seek = seekable and not (p.first or p.last or p.numbered)
        p = _run_form(replace(p, step=step, lead=lead, marks=marks, ends_files=not (step or lead) or p.numbered))
        # Every record holds a byte at least: fewer bytes than the most records a job
        # reads need no count. A chunk cut by seeking is walked by its task where its
        # file may hold a marker, or to count its records.
        counted = sum(st.size for st in stamps) >= MOST_RECORDS
        headers, head_end = _headers(names, p)
        files = [_cuts_of(n, p, h, chunk_bytes) if seekable else _chunks_of(n, p.rtype, h, chunk_bytes)
                 for n, h in zip(names, headers)]
        if seekable and not by_seek:
            files = _counted(client, futures, names, files, p.rtype, retries)
        chunks, first = [], 1
        for fi, (n, fp) in enumerate(zip(names, files)):
            for ci, (a, b, records) in enumerate(fp.chunks):
                last_of_file = ci == len(fp.chunks) - 1
                chunks.append(_Chunk(len(chunks), n, a, b, records, first, job.run(fi, ci), stamps[fi],
                                     last_of_file and fp.code != 0, file=fi, walk=records is None and (marks or counted),
                                     tail=b"" if last_of_file else p.pad))
                first += records or 0
        for n, st in zip(names, stamps):   # the plan holds only if the files stayed as they were
            _unchanged(n, st)
        if p.keep_header and not p.head and stamps[0].size < p.bypass:   # as a job fails on it
            raise brel32.Error(21700, "the first input", names[0])
        total = first - 1
        if total >= MOST_RECORDS:
            raise brel32.Error(33000, f"{total} input records")
        todo = chunks if by_seek else _read_plan(p, chunks)
        per_chunk = samples_per_chunk or max(16, 8 * partitions)
        futures += [client.submit(_sort_chunk, c, p, per_chunk, job.dir, pure=False, retries=retries) for c in todo]
        sorts = len(futures)
        if by_seek:
            todo, results = _up_to_the_markers(client, futures[sorts - len(todo):], todo, files)
            total = sum(r["records"] or 0 for r in results)
            if total >= MOST_RECORDS:
                raise brel32.Error(33000, f"{total} input records")
        else:
            results = client.gather(futures[sorts - len(todo):])
        runs = [c.run for c in todo]
        samples = [s for r in results for s in r["samples"]]
        splitters = _choose_splitters(samples, p.cut_control, p.rtype, partitions)
        bounds = [None] + splitters + [None]
        parts = [job.part(i) for i in range(len(bounds) - 1)]
        futures += [client.submit(_merge_part, runs, bounds[i], bounds[i + 1], parts[i], p, i, job.dir,
                                  pure=False, retries=retries) for i in range(len(parts))]
        count = sum(client.gather(futures[sorts:]))
        o = _output_form(p, names, headers, head_end, files, total, count, job.dir)
        o.stamps = list(zip(names, stamps))
        if join:
            if p.append:
                o.append = _appended_state(output, o.txt)
            futures.append(client.submit(_join, parts, output, o, job.out_tmp, job.dir, pure=False, retries=retries))
            try:
                futures[-1].result()
            except BaseException:
                if o.append is not None:   # a join that could not put the output back
                    with contextlib.suppress(OSError):
                        _undo_append(output, o.append)
                raise
        else:
            _place_parts(parts, output, o, job.out_tmp)
        return count
    except BaseException:
        with contextlib.suppress(Exception):
            client.cancel(futures)
        raise
    finally:
        job.remove()


def _up_to_the_markers(client, futures, chunks: List[_Chunk], files: List[_FilePlan]) -> Tuple[list, list]:
    """The chunks cut by seeking that hold the job's records, and their tasks' results:
    those of each file up to the one whose data its end-of-data marker ends, whose
    offset goes into the file's plan. The chunks after it hold no data, and what their
    tasks met (a record cut by the file's end, say) is none of the job's; the failure
    of a task before them fails the job."""
    try:
        results = client.gather(futures)
    except Exception:   # the failed chunk may lie after a marker: each result in turn, as far as needed
        results = None
    kept, out, ended = [], [], set()
    for i, (c, f) in enumerate(zip(chunks, futures)):
        if c.file in ended:
            continue
        r = results[i] if results is not None else f.result()   # waits for the task; raises its failure
        kept.append(c)
        out.append(r)
        if r["data_end"] is not None:
            ended.add(c.file)
            files[c.file].data_end = r["data_end"]
    return kept, out


def _output_path(output: str) -> str:
    """The file the output is written to: a symlinked output has its target replaced, as
    one job replaces it; a device, a pipe or a dangling link, which one job writes in
    place, is refused: the distributed form puts a whole new file in place."""
    if os.path.islink(output) and os.path.exists(output):
        output = os.path.realpath(output)
    if os.path.lexists(output) and not os.path.isfile(output):
        raise ValueError(f"the output {output!r} is no regular file; the distributed form writes only regular files")
    return output


def _output_form(p: Plan, names: List[str], headers: List[int], head_end: bytes, files: List[_FilePlan],
                 total: int, count: int, job_dir: str) -> _Output:
    """The bytes around the records of the output. A kept BYPA header of the first file
    (headers holds each file's, head_end the line end the first one lacks) goes first.
    Every part has the header copy of its type and ends with what a job writes after no
    records (FE and DB3 their end byte), which come off; the output ends with what the
    job writes after the end marker of its last file with data, if that has one and the
    job read on to it (a LIMI that stops before the last record reads no marker)."""
    head = b""
    if p.head:
        head = p.head
    elif headers[0] and p.keep_header:
        with open(names[0], "rb") as f:
            head = f.read(headers[0]) + head_end
    strip = _tail(p.merge_control, p.head, b"", job_dir)
    trailer = strip
    with_data = [fi for fi, (n, h) in enumerate(zip(names, headers)) if os.path.getsize(n) > h]
    limited = p.last and p.last < total
    if with_data and files[with_data[-1]].data_end is not None and not limited:
        fi = with_data[-1]
        with open(names[fi], "rb") as f:
            f.seek(files[fi].data_end)
            trailer = _tail(p.end_control or p.merge_control, p.head, f.read(MARKER_BYTES), job_dir)
    return _Output(head, len(p.head), len(strip), trailer, count if p.db3 else None, txt=p.rtype.file_type == TXT)


def _place_parts(parts: List[str], output: str, o: _Output, tmp_prefix: str) -> None:
    """join=False: the parts go in place as output.00000, output.00001, ...; joined in
    order they are the output: the header goes to the first, the trailer to the last,
    and no part keeps the bytes of its own around its records."""
    for path, st in o.stamps:
        _unchanged(path, st)
    last = len(parts) - 1
    for i, part in enumerate(parts):
        final = f"{output}.{i:05d}"
        one = replace(o, head=o.head if i == 0 else b"", trailer=o.trailer if i == last else b"",
                      count=o.count if i == 0 else None, stamps=[])
        if one.head or one.trailer or one.skip or one.strip:
            _join([part], final, one, tmp_prefix)
            continue
        try:
            os.replace(part, final)
        except OSError as e:
            if e.errno != errno.EXDEV:
                raise
            _join([part], final, one, tmp_prefix)   # work_dir on another file system: a copy
