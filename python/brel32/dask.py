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
from typing import Iterable, List, Optional, Sequence, Union

import brel32
from . import _statements as cs

__all__ = ["sort_files", "Unsupported"]

CHUNK_BYTES = 64 << 20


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
    framing: cs.Framing
    chunk_control: bytes
    merge_control: bytes
    cut_control: Optional[bytes]   # the keys that cut runs into partitions; None: one partition
    bypass: int
    keep_header: bool
    output_not_input: bool          # the output may not be one of the inputs


def _framing(text: bytes, sts: List[cs.Statement], crlf: bool) -> cs.Framing:
    ftype, reco = None, 0
    for st in sts:
        if st.name == "RECO" and st.operands:
            reco = cs.number(st.operands[0])
        if st.name == "FILE" and st.operands:
            ftype = (st, st.operands[0].upper().decode("latin-1"))
    if ftype is None:
        if reco:
            return cs.Framing("fixed", length=reco, name="FIX")
        if not crlf and hasattr(brel32.lib.load(), "brel32_set_default_file"):
            return cs.Framing("lines", term=b"\n", name="GP")
        return cs.Framing("lines", term=b"\r\n", end=b"\x1a", name="TXT")
    st, name = ftype
    kinds = {"FIX": "FIX", "PRE": "PRE", "FE": "FE", "TXT": "TXT", "VS": "VS", "GP": "GP",
             "RV": "RV", "CVS": "CVS", "DB3": "DB3", "DB": "DB3"}
    name = kinds.get(name, kinds.get(name[:3], name))
    if name in ("RV", "CVS", "DB3"):
        raise Unsupported(f"FILE({name}) files are read with a scan of the whole file; sort them with one job")
    if name in ("FIX", "PRE"):
        n = cs.number(st.operands[1]) if len(st.operands) > 1 else reco
        return cs.Framing("fixed", length=n, name=name)
    if name == "FE":
        b = cs.number(st.operands[1]) if len(st.operands) > 1 else 26
        return cs.Framing("fixed", length=reco, fe=True, end_byte=b, name=name)
    if name == "VS":
        return cs.Framing("vs", name=name)
    if name == "GP":
        term, end = cs.gp_lists(st, text)
        return cs.Framing("lines", term=term, end=end, name=name)
    return cs.Framing("lines", term=b"\r\n", end=b"\x1a", name="TXT")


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
    text = control.encode() if isinstance(control, str) else bytes(control)
    if crlf:
        text = b"FILE(TXT) " + text
    sts = cs.statements(text)
    for st in sts:
        if st.name in WHOLE_INPUT:
            raise Unsupported(f"{WHOLE_INPUT[st.name]} needs the whole input in one job; sort with one job")
        if st.name == "OUTR" and any(w.upper() in RECORD_NUMBER_ITEMS for w in st.operands):
            raise Unsupported("OUTR record numbers (RRN, RBA, ARRN) need the whole input in one job")
    keyed = any(st.name in ("SORT", "MERG") for st in sts)
    framing = _framing(text, sts, False)
    if framing.kind == "fixed" and framing.length < 1:
        raise Unsupported("a fixed record length is needed")
    bypass, keep = 0, False
    for st in sts:
        if st.name == "BYPA":
            if st.operands:
                bypass = cs.number(st.operands[0])
                keep = len(st.operands) < 2 or not st.operands[1].upper().startswith(b"D")
            else:
                bypass, keep = framing.length, True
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
    return Plan(framing, chunk, merge, cut, bypass, keep, guards)


# --- records in files -------------------------------------------------------------

def _next_start(mm, off: int, lo: int, hi: int, fr: cs.Framing) -> int:
    """The first record start at or after off in mm[lo:hi], which begins with a record."""
    if off <= lo:
        return lo
    if off >= hi:
        return hi
    if fr.kind == "fixed":
        k = -(-(off - lo) // fr.length)
        return min(hi, lo + k * fr.length)
    t = fr.term
    j = mm.find(t, max(lo, off - len(t)), hi)
    return hi if j < 0 else j + len(t)


def _record_end(mm, at: int, hi: int, fr: cs.Framing) -> int:
    if fr.kind == "fixed":
        return min(hi, at + fr.length)
    if fr.kind == "vs":
        return min(hi, at + 2 + int.from_bytes(mm[at:at + 2], "little"))
    j = mm.find(fr.term, at, hi)
    return hi if j < 0 else j + len(fr.term)


def _vs_starts(mm, lo: int, hi: int) -> List[int]:
    out, at = [], lo
    while at + 2 <= hi:
        n = int.from_bytes(mm[at:at + 2], "little") + 2
        if at + n > hi:
            break
        out.append(at)
        at += n
    out.append(at)
    return out


class _Records:
    """The records of a sorted run, for samples and binary searches."""

    def __init__(self, mm, size: int, fr: cs.Framing) -> None:
        self.mm, self.size, self.fr = mm, size, fr
        self.starts = _vs_starts(mm, 0, size) if fr.kind == "vs" else None
        if fr.kind == "fixed":
            self.size = size - size % fr.length   # a trailer byte after the records is no record

    def start_at(self, off: int) -> int:
        if self.starts is not None:
            return self.starts[min(len(self.starts) - 1, bisect.bisect_left(self.starts, off))]
        return _next_start(self.mm, off, 0, self.size, self.fr)

    def end_of(self, at: int) -> int:
        return _record_end(self.mm, at, self.size, self.fr)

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

def _chunks_of(path: str, fr: cs.Framing, bypass: int, chunk_bytes: int) -> List[tuple]:
    size = os.path.getsize(path)
    lo = min(bypass, size)
    if size <= lo:
        return [(lo, lo)]
    if fr.kind == "vs":
        with open(path, "rb") as f:
            mm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            try:
                starts = _vs_starts(mm, lo, size)
            finally:
                mm.close()
        cuts = [lo]
        for s in starts[1:-1]:
            if s - cuts[-1] >= chunk_bytes:
                cuts.append(s)
        cuts.append(size)   # bytes after the last whole record stay in the last chunk
    else:
        cuts = [lo]
        with open(path, "rb") as f:
            mm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            try:
                at = lo + chunk_bytes
                while at < size:
                    s = _next_start(mm, at, lo, size, fr)
                    if s >= size:
                        break
                    if s > cuts[-1]:
                        cuts.append(s)
                    at = s + chunk_bytes
            finally:
                mm.close()
        cuts.append(size)
    return list(zip(cuts[:-1], cuts[1:]))


def _data_end(path: str, a: int, b: int, fr: cs.Framing) -> Optional[int]:
    """Where the end-of-data mark cuts the chunk [a, b) short: at the mark itself for
    lines (the unfinished line in front of it is the file's last record), at the start
    of the record it begins for FE; None when the chunk holds none."""
    with _mapped(path) as (mm, size):
        if not size:
            return None
        if fr.kind == "fixed":
            if not fr.fe:
                return None
            j = mm[a:b:fr.length].find(bytes([fr.end_byte]))
            return None if j < 0 else a + j * fr.length
        if fr.kind != "lines" or not fr.end:
            return None
        at = a
        while True:
            j = mm.find(fr.end, at, b)
            if j < 0:
                return None
            if fr.name != "TXT" and mm[j:j + len(fr.term)] == fr.term:
                at = j + 1   # the terminator is matched first at that place
                continue
            return j


# --- the tasks ----------------------------------------------------------------------

def _sort_chunk(path: str, a: int, b: int, run: str, p: Plan, samples: int, index: int) -> dict:
    end = _data_end(path, a, b, p.framing)
    stop = b if end is None else end
    if os.path.exists(run):   # a run of an earlier attempt is whole: it was renamed when done
        out = run
    else:
        local = tempfile.mkdtemp(prefix="brel32-chunk-")
        try:
            piece = os.path.join(local, "chunk")
            _copy_range(path, a, stop, piece)
            tmp = _tmp_name(run)
            try:
                brel32.sort(piece, tmp, p.chunk_control)
            except brel32.Error as e:
                raise brel32.Error(e.code, f"chunk {index} of {path} (bytes {a} to {stop})", e.path, e.offset, e.length) from None
            _publish(tmp, run)
            out = run
        finally:
            shutil.rmtree(local, ignore_errors=True)
    with _mapped(out) as (mm, size):
        smp = _Records(mm, size, p.framing).sample(samples) if size and p.cut_control else []
    return {"run": out, "marker": end is not None, "samples": smp}


def _merge_part(runs: List[str], lo: Optional[bytes], hi: Optional[bytes], part: str, p: Plan, index: int) -> int:
    """Cuts every run at the two splitters, merges the slices in input order into part."""
    keys = brel32.Keys(p.cut_control) if p.cut_control else None
    local = tempfile.mkdtemp(prefix="brel32-part-")
    try:
        slices = []
        for i, run in enumerate(runs):
            with _mapped(run) as (mm, size):
                if not size:
                    continue
                recs = _Records(mm, size, p.framing)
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


def _join(parts: List[str], output: str, header: bytes, trailer: bytes, strip_last: bool) -> None:
    tmp = _tmp_name(output)
    with open(tmp, "wb") as out:
        out.write(header)
        out.flush()   # the parts go straight to the descriptor, after the header
        for part in parts:
            size = os.path.getsize(part)
            if strip_last and size:
                size -= 1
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
        chunks = []
        for fi, n in enumerate(names):
            for ci, (a, b) in enumerate(_chunks_of(n, p.framing, p.bypass, chunk_bytes)):
                chunks.append((fi, n, a, b, os.path.join(work, f"run-{fi:05d}-{ci:06d}")))
        per_chunk = samples_per_chunk or max(16, 8 * partitions)
        futures = [client.submit(_sort_chunk, n, a, b, run, p, per_chunk, i, pure=False, retries=retries)
                   for i, (fi, n, a, b, run) in enumerate(chunks)]
        results = client.gather(futures)
        # A chunk after its file's end mark holds no records for the job.
        runs, ended = [], set()
        for (fi, n, a, b, run), r in zip(chunks, results):
            if fi in ended:
                continue
            runs.append(run)
            if r["marker"]:
                ended.add(fi)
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
        trailer = b""
        if p.framing.fe:
            trailer = bytes([p.framing.end_byte])
        elif p.framing.kind == "lines" and p.framing.end:
            with_data = [fi for fi, n in enumerate(names) if os.path.getsize(n) > p.bypass]
            if with_data and with_data[-1] in ended:
                trailer = p.framing.end
        if join:
            client.submit(_join, parts, output, header, trailer, p.framing.fe, pure=False, retries=retries).result()
        else:
            # Joined in order, the parts are the output: the header goes to the first,
            # the trailer to the last, and no part keeps an end byte of its own.
            last = len(parts) - 1
            for i, part in enumerate(parts):
                final = f"{output}.{i:05d}"
                head, tail = header if i == 0 else b"", trailer if i == last else b""
                if head or tail or p.framing.fe:
                    _join([part], final, head, tail, p.framing.fe)
                else:
                    os.replace(part, final)
        return count
    finally:
        shutil.rmtree(work, ignore_errors=True)
