"""A sort of files on shared storage across the workers of a Dask cluster.

:func:`sort_files` writes, byte for byte, what one job over the same inputs in the same
order writes. The inputs are cut into chunks at record boundaries; one task per chunk
sorts it into a run; samples of the runs give splitter records; one task per partition
cuts every run at its splitters, merges the slices in input order (duplicates, SUM and
OUTR happen here) and writes a part; the parts are joined into the output. Every task
writes under a temporary name and renames when done, so Dask may run it again on
another worker.
"""
from __future__ import annotations

import bisect
import contextlib
import functools
import mmap
import os
import shutil
import tempfile
import uuid
from dataclasses import dataclass
from array import array
from typing import Iterable, List, Optional, Sequence, Tuple, Union

import brel32
from . import _records as cr
from . import _statements as cs

__all__ = ["sort_files", "Unsupported"]

CHUNK_BYTES = 64 << 20
MARKER_BYTES = 16   # an end-of-data marker is shorter


class Unsupported(ValueError):
    """A job that the distributed form cannot run as one job would."""


# Statements that need the whole input at once, and record numbers that only one job
# over the whole input can give.
WHOLE_INPUT = {"LIMI": "LIMI", "LAST": "LAST", "ORIG": "ORIG", "APPE": "APPE",
               "ADDR": "ADDR (record numbers)", "KEYO": "KEYO (record numbers)"}
RECORD_NUMBER_ITEMS = {b"RRN", b"RBA", b"ARRN"}
AFTER_MERGE = {"DUPO", "DUPE", "DUPI", "SUM", "OUTR"}


@dataclass
class Plan:
    rtype: cr.RecordType            # the record type, from the library
    chunk_control: bytes
    merge_control: bytes
    cut_control: Optional[bytes]   # the keys that cut runs into partitions; None: one partition
    bypass: int
    keep_header: bool
    output_not_input: bool          # the output may not be one of the inputs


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
    for field, words in keys:
        if not all(_inside(field, f) for f in lists):
            break
        lead.append(words)
    if len(lead) == len(keys):
        return merge
    if not lead:
        return None
    rest = cs.without(text, sts, {"SORT", "MERG", "INCL", "OMIT", "BYPA"} | AFTER_MERGE)
    return rest + b" SORT(" + b",".join(b",".join(w) for w in lead) + b")"


def plan(control: Union[str, bytes], crlf: bool = False, work: str = "") -> Plan:
    """Checks that the distributed form can run the job and derives the statements of
    the chunk sorts and of the partition merges."""
    brel32.check(control, crlf=crlf)
    rtype = cr.record_type(control, crlf)
    text = control.encode() if isinstance(control, str) else bytes(control)
    if crlf:
        text = b"FILE(TXT) " + text
    sts = cs.statements(text)
    for st in sts:
        if st.name in WHOLE_INPUT:
            raise Unsupported(f"{WHOLE_INPUT[st.name]} needs the whole input in one job; sort with one job")
        if st.name == "OUTR" and any(w.upper() in RECORD_NUMBER_ITEMS for w in st.operands):
            raise Unsupported("OUTR record numbers (RRN, RBA, ARRN) need the whole input in one job")
    if rtype.file_type in cr.TYPE_NAMES:
        name = cr.TYPE_NAMES[rtype.file_type]
        raise Unsupported(f"FILE({name}) files are read with a scan of the whole file; sort them with one job")
    keyed = any(st.name in ("SORT", "MERG") for st in sts)
    bypass, keep = 0, False
    for st in sts:
        if st.name == "BYPA":
            if st.operands:
                bypass = cs.number(st.operands[0])
                keep = len(st.operands) < 2 or not st.operands[1].upper().startswith(b"D")
            else:
                bypass, keep = rtype.record_length, True
    extra = b""
    if work and not any(st.name == "WORK" for st in sts):
        extra = b' WORK("' + work.encode() + b'")'
    chunk = cs.without(text, sts, AFTER_MERGE | {"BYPA"}) + extra
    merge = cs.without(text, sts, {"INCL", "OMIT", "BYPA"}) + extra
    cut = _partition_keys(text, sts, merge) if keyed else None
    # As a job does, a copy and a sort that selects, reshapes or groups records refuse
    # an output that is one of the inputs, unless OVER allows it.
    names = {st.name for st in sts}
    guards = (not keyed or bool(names & ({"ADDR", "KEYO", "INCL", "OMIT"} | AFTER_MERGE))) and "OVER" not in names
    return Plan(rtype, chunk, merge, cut, bypass, keep, guards)


# --- records in files -------------------------------------------------------------

def _ends_name(run: str) -> str:
    return run + ".ends"


def _write_ends(run: str, rt: cr.RecordType, out: str) -> None:
    """Writes the record ends of the run (8 bytes each, in the machine's order) to out."""
    with open(run, "rb") as f, open(out, "wb") as o:
        walk = cr.Walk(rt, f, 0, os.fstat(f.fileno()).st_size)
        for base, ends in walk:
            array("q", (base + e for e in ends)).tofile(o)
        if walk.code:
            raise brel32.Error(walk.code, f"the run {run}")


class _Records:
    """The records of a sorted run, for samples and binary searches: ends holds the end
    of each record (a trailer byte after the last, as FE has, is no record)."""

    def __init__(self, mm, ends) -> None:
        self.mm, self._views = mm, []
        self.ends = []
        if len(ends):
            self._views.append(memoryview(ends))
            self.ends = self._views[0].cast("q")
            self._views.append(self.ends)
        self.size = self.ends[-1] if len(self.ends) else 0

    def close(self) -> None:
        for v in reversed(self._views):
            v.release()   # the mapping may then be closed

    def start_at(self, off: int) -> int:
        """The first record start at or after off."""
        if off <= 0:
            return 0
        i = bisect.bisect_left(self.ends, off)
        return self.ends[i] if i < len(self.ends) else self.size

    def end_of(self, at: int) -> int:
        return self.ends[bisect.bisect_right(self.ends, at)]

    def record(self, at: int) -> bytes:
        return self.mm[at:self.end_of(at)]

    def sample(self, n: int) -> List[bytes]:
        out, seen = [], set()
        for i in range(n):
            at = self.start_at(self.size * i // n)
            if at < self.size and at not in seen:
                seen.add(at)
                out.append(self.record(at))
        return out

    def upper_bound(self, keys: brel32.Keys, splitter: Optional[bytes]) -> int:
        """Offset of the first record whose keys are greater than the splitter's: records
        equal to a splitter stay on its left."""
        if splitter is None:
            return self.size
        lo, hi = 0, self.size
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


@contextlib.contextmanager
def _run(run: str):
    """The records of a run and its ends file, mapped while they are used."""
    with _mapped(run) as (mm, _), _mapped(_ends_name(run)) as (ends, _):
        recs = _Records(mm, ends)
        try:
            yield recs
        finally:
            recs.close()


@contextlib.contextmanager
def _mapped(path: str):
    """The file's bytes, mapped (b"" when it is empty), and its size."""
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


def _copy_range(src: str, a: int, b: int, dst: str) -> None:
    with open(src, "rb") as fi, open(dst, "wb") as fo:
        left, at = b - a, a
        while left > 0:
            n = os.copy_file_range(fi.fileno(), fo.fileno(), left, at) if hasattr(os, "copy_file_range") else 0
            if n <= 0:
                fi.seek(at)
                data = fi.read(min(left, 8 << 20))
                if not data:
                    break
                fo.write(data)
                n = len(data)
            left -= n
            at += n


def _publish(tmp: str, final: str) -> None:
    os.replace(tmp, final)


def _tmp_name(final: str) -> str:
    return f"{final}.tmp-{uuid.uuid4().hex[:12]}"


# --- planning the chunks ------------------------------------------------------------

def _chunks_of(path: str, rt: cr.RecordType, bypass: int, chunk_bytes: int) -> Tuple[List[tuple], bool]:
    """The chunks of a file, cut at record ends about chunk_bytes apart, up to its
    end-of-data marker or its end (bytes after its last whole record stay in the last
    chunk, whose job fails on them as one job would); and whether a marker ends it."""
    size = os.path.getsize(path)
    lo = min(bypass, size)
    if size <= lo:
        return [(lo, lo)], False
    cuts, target = [lo], lo + chunk_bytes
    with open(path, "rb") as f:
        walk = cr.Walk(rt, f, lo, size)
        for base, ends in walk:
            while True:
                i = bisect.bisect_left(ends, target - base)
                if i >= len(ends):
                    break
                cuts.append(base + ends[i])
                target = cuts[-1] + chunk_bytes
    end = size if walk.data_end is None else walk.data_end
    cuts = [lo] + [c for c in cuts[1:] if c < end]
    return list(zip(cuts, cuts[1:] + [end])), walk.data_end is not None


def _tail(control: bytes, marker: bytes) -> bytes:
    """What a job of these statements writes after its records when its input holds no
    record before the bytes marker (b"": no input bytes at all)."""
    local = tempfile.mkdtemp(prefix="brel32-tail-")
    try:
        src, out = os.path.join(local, "in"), os.path.join(local, "out")
        with open(src, "wb") as f:
            f.write(marker)
        brel32.sort(src, out, control)
        with open(out, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(local, ignore_errors=True)


# --- the tasks ----------------------------------------------------------------------

def _sort_chunk(path: str, a: int, b: int, run: str, p: Plan, samples: int, index: int) -> dict:
    if os.path.exists(run):   # a run of an earlier attempt is whole: it was renamed when done
        out = run
    else:
        local = tempfile.mkdtemp(prefix="brel32-chunk-")
        try:
            piece = os.path.join(local, "chunk")
            _copy_range(path, a, b, piece)
            tmp = _tmp_name(run)
            try:
                brel32.sort(piece, tmp, p.chunk_control)
            except brel32.Error as e:
                raise brel32.Error(e.code, f"chunk {index} of {path} (bytes {a} to {b})", e.path, e.offset, e.length) from None
            # The ends go first: a run that is there has its ends beside it.
            ends = _tmp_name(_ends_name(run))
            _write_ends(tmp, p.rtype, ends)
            _publish(ends, _ends_name(run))
            _publish(tmp, run)
            out = run
        finally:
            shutil.rmtree(local, ignore_errors=True)
    with _run(out) as recs:
        smp = recs.sample(samples) if recs.size and p.cut_control else []
    return {"run": out, "samples": smp}


def _merge_part(runs: List[str], lo: Optional[bytes], hi: Optional[bytes], part: str, p: Plan, index: int) -> int:
    """Cuts every run at the two splitters, merges the slices in input order into part."""
    keys = brel32.Keys(p.cut_control) if p.cut_control else None
    local = tempfile.mkdtemp(prefix="brel32-part-")
    try:
        slices = []
        for i, run in enumerate(runs):
            with _run(run) as recs:
                if not recs.size:
                    continue
                a = recs.upper_bound(keys, lo) if keys and lo is not None else 0
                b = recs.upper_bound(keys, hi) if keys and hi is not None else recs.size
            if b > a:
                s = os.path.join(local, f"slice{i:06d}")
                _copy_range(run, a, b, s)
                slices.append(s)
        tmp = _tmp_name(part)
        count = 0
        if slices:
            try:
                count = brel32.sort(slices, tmp, p.merge_control)
            except brel32.Error as e:
                raise brel32.Error(e.code, f"merge of partition {index}", e.path, e.offset, e.length) from None
        else:
            open(tmp, "wb").close()
        _publish(tmp, part)
        return count
    finally:
        shutil.rmtree(local, ignore_errors=True)


def _join(parts: List[str], output: str, header: bytes, trailer: bytes, strip: int) -> None:
    tmp = _tmp_name(output)
    with open(tmp, "wb") as out:
        out.write(header)
        out.flush()   # the parts go straight to the descriptor, after the header
        for part in parts:
            size = max(0, os.path.getsize(part) - strip)
            with open(part, "rb") as f:
                left = size
                while left > 0:
                    n = os.sendfile(out.fileno(), f.fileno(), None, left)
                    if n <= 0:
                        raise OSError(f"short copy of {part}")
                    left -= n
        out.write(trailer)
    _publish(tmp, output)


def _choose_splitters(samples: List[bytes], control: bytes, partitions: int) -> List[bytes]:
    if partitions <= 1 or not samples:
        return []
    keys = brel32.Keys(control)
    ordered = sorted(samples, key=functools.cmp_to_key(keys.compare))
    out = []
    for i in range(1, partitions):
        s = ordered[min(len(ordered) - 1, i * len(ordered) // partitions)]
        if not out or keys.compare(out[-1], s) < 0:
            out.append(s)
    return out


def sort_files(client, inputs: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]], output: Union[str, os.PathLike],
               control: Union[str, bytes], partitions: Optional[int] = None, join: bool = True, *,
               crlf: bool = False, chunk_bytes: int = CHUNK_BYTES, work_dir: Optional[str] = None,
               samples_per_chunk: Optional[int] = None, retries: int = 2) -> int:
    """Sorts the input files on shared storage with the workers of a ``dask.distributed``
    client and writes output, byte for byte what ``brel32.sort(inputs, output,
    control)`` writes. Returns the number of records written.

    ``partitions`` (by default the number of worker threads) is the number of merge
    tasks; with ``join=False`` their parts are left as ``output.00000``,
    ``output.00001``, ... which joined in order are the output. Chunks hold about
    ``chunk_bytes`` of input. ``work_dir`` (on the shared storage; by default beside
    the output) holds the runs while the sort goes on.

    Raises :class:`Unsupported` for jobs the distributed form cannot run as one job
    would, and :class:`brel32.Error` naming the code, the input and the chunk when a
    task's job fails."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    names = [os.fspath(x) for x in inputs]
    brel32.quote_names(names + [os.fspath(output)])   # names that hold a double quote are refused
    output = os.path.abspath(os.fspath(output))
    names = [os.path.abspath(n) for n in names]
    for n in names:
        if not os.path.isfile(n):
            raise FileNotFoundError(n)
    tmp = tempfile.gettempdir().rstrip("/") + "/"
    p = plan(control, crlf, tmp if len(tmp) <= 100 and '"' not in tmp else "")
    if p.output_not_input and os.path.exists(output) and any(os.path.samefile(n, output) for n in names):
        raise brel32.Error(21100, path=output)
    if not p.cut_control:
        partitions = 1
    elif partitions is None:
        partitions = max(1, sum(client.nthreads().values()))
    work = work_dir or os.path.join(os.path.dirname(output), f".{os.path.basename(output)}.brel32-{uuid.uuid4().hex[:8]}")
    os.makedirs(work, exist_ok=True)
    try:
        chunks, marked = [], {}
        for fi, n in enumerate(names):
            cut, ends_at_marker = _chunks_of(n, p.rtype, p.bypass, chunk_bytes)
            if ends_at_marker:
                marked[fi] = cut[-1][1]
            for ci, (a, b) in enumerate(cut):
                chunks.append((fi, n, a, b, os.path.join(work, f"run-{fi:05d}-{ci:06d}")))
        per_chunk = samples_per_chunk or max(16, 8 * partitions)
        futures = [client.submit(_sort_chunk, n, a, b, run, p, per_chunk, i, pure=False, retries=retries)
                   for i, (fi, n, a, b, run) in enumerate(chunks)]
        results = client.gather(futures)
        runs = [run for (*_, run) in chunks]
        samples = [s for (fi, *_), r in zip(chunks, results) for s in r["samples"]]
        splitters = _choose_splitters(samples, p.cut_control, partitions)
        bounds = [None] + splitters + [None]
        parts = [os.path.join(work, f"part-{i:05d}") for i in range(len(bounds) - 1)]
        merges = [client.submit(_merge_part, runs, bounds[i], bounds[i + 1], parts[i], p, i,
                                pure=False, retries=retries) for i in range(len(parts))]
        count = sum(client.gather(merges))
        header = b""
        if p.bypass and p.keep_header:
            with open(names[0], "rb") as f:
                header = f.read(p.bypass)
        # What a job writes after its records: every part ends with what it writes after
        # none (FE its end byte), which comes off; the output ends with what the job
        # writes after the end marker of its last file with data, if that has one.
        strip = _tail(p.merge_control, b"")
        trailer = strip
        with_data = [fi for fi, n in enumerate(names) if os.path.getsize(n) > p.bypass]
        if with_data and with_data[-1] in marked:
            with open(names[with_data[-1]], "rb") as f:
                f.seek(marked[with_data[-1]])
                trailer = _tail(p.merge_control, f.read(MARKER_BYTES))
        if join:
            client.submit(_join, parts, output, header, trailer, len(strip), pure=False, retries=retries).result()
        else:
            # Joined in order, the parts are the output: the header goes to the first,
            # the trailer to the last, and no part keeps an end byte of its own.
            last = len(parts) - 1
            for i, part in enumerate(parts):
                final = f"{output}.{i:05d}"
                head, tail = header if i == 0 else b"", trailer if i == last else b""
                if head or tail or strip:
                    _join([part], final, head, tail, len(strip))
                else:
                    os.replace(part, final)
        return count
    finally:
        shutil.rmtree(work, ignore_errors=True)
