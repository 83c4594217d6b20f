# The chunks of the distributed sort, cut by seeking where the record type allows it,
# against chunks cut by a walk of the whole input and against one job: random files of
# every record type the distributed sort reads, with end-of-data markers, bytes after
# them, last lines without their line end and records cut by the file's end. The tasks
# run in this process, each when it is handed over, so that many files can be tried.
import io
import random

import pytest

import brel32
import brel32.dask as bd
from brel32 import _records as cr

ABC = b"ab\r\n\x1a\0"


def noise(rnd):
    return bytes(rnd.choice(ABC) for _ in range(rnd.randrange(9) if rnd.randrange(3) == 0 else 0))


def cvs_file(rnd, wide):
    """A CVS file: its header, whose record length gives the width of the record lengths
    (two bytes, or four of which the last two hold it), records padded to four bytes,
    many of them four bytes long (no more than two of data), and at times a few bytes of
    padding at the end."""
    head = bytearray(b"C" * 128)
    head[56:58] = (5000 if wide else 100).to_bytes(2, "big")
    recs = []
    for _ in range(rnd.randrange(40)):
        b = bytes(rnd.choice(ABC) for _ in range(rnd.randrange(1 if wide else 3) if rnd.randrange(2) else rnd.randrange(9)))
        rec = (b"\0\0" if wide else b"") + len(b).to_bytes(2, "big") + b
        recs.append(rec + b"\0" * (-len(rec) % 4))
    return bytes(head) + b"".join(recs) + b"\0" * rnd.choice([0, 0, 0, 2, 4])


def random_files(rnd, kind):
    """A control text of the record type and the bytes of one to three files of it."""
    files = []
    n = rnd.randrange(1, 7)
    end = rnd.choice(b"\x1ab")
    gp = None
    if kind == "GP":
        gp = rnd.choice([(b"\n", b""), (b"\n", b"EN"), (b"\r\n", b"\x1a"), None, None])
        if gp is None:   # lists of all kinds, many of which overlap: a walk cuts those
            gp = (bytes(rnd.choice(b"ab\n") for _ in range(rnd.randrange(1, 4))),
                  bytes(rnd.choice(b"ab\n") for _ in range(rnd.randrange(4))))
    for _ in range(rnd.randrange(1, 4)):
        if kind in ("FIX", "PRE"):
            data = bytes(rnd.choice(ABC) for _ in range(n * rnd.randrange(60)))
            if rnd.randrange(8) == 0:
                data += b"z"   # a record cut by the file's end
        elif kind == "FE":
            data = b"".join(bytes([end if rnd.randrange(15) == 0 else 97]) + bytes(rnd.choice(ABC) for _ in range(n - 1))
                            for _ in range(rnd.randrange(60))) + noise(rnd)
        elif kind == "TXT":
            data = bytes(rnd.choice(b"aaab\r\n\r\n" if rnd.randrange(3) else ABC) for _ in range(rnd.randrange(250)))
        elif kind == "GP":
            term, stop = gp
            alphabet = b"aaabbb\n\n\r" + stop[:1] + term[:1]
            data = bytes(rnd.choice(alphabet) for _ in range(rnd.randrange(250)))
            if stop and rnd.randrange(3) == 0:
                at = rnd.randrange(len(data) + 1)
                data = data[:at] + stop + data[at:]
        elif kind == "VS":
            data = b"".join(len(b).to_bytes(2, "little") + b for b in
                            (bytes(rnd.choice(ABC) for _ in range(rnd.randrange(6))) for _ in range(rnd.randrange(40))))
            data += noise(rnd)
        elif kind == "RV":
            wide = rnd.randrange(2)
            data = (b"RV" + (300 if wide else 40).to_bytes(2, "little") + b"".join(
                len(b).to_bytes(2 if wide else 1, "little") + b + b"\xee" * (2 if wide else 1) for b in
                (bytes(rnd.choice(ABC) for _ in range(rnd.randrange(6))) for _ in range(rnd.randrange(40)))))
        elif kind == "CVS":
            data = cvs_file(rnd, n % 3 == 0)
        else:   # DB3
            count = rnd.randrange(50)
            head = bytes([3, 26, 1, 4]) + count.to_bytes(4, "little") + (16).to_bytes(2, "little") + n.to_bytes(2, "little")
            data = head + b"\x01" * 4 + b"".join(
                bytes([26 if rnd.randrange(20) == 0 else 32]) + bytes(rnd.choice(ABC) for _ in range(n - 1))
                for _ in range(count)) + b"\x1a" + noise(rnd)
        files.append(data)
    control = {"FIX": f"FILE(FIX,{n})", "PRE": f"FILE(PRE,{n})", "FE": f"FILE(FE,{end}) RECO({n})", "TXT": "FILE(TXT)",
               "VS": "FILE(VS)", "RV": "FILE(RV)", "CVS": "FILE(CVS)", "DB3": "FILE(DB3)"}.get(kind)
    if kind == "GP":
        control = "FILE(GP,%s)" % ",".join("(" + ",".join(str(b) for b in x) + ")" for x in gp)
    return control, files


def records_may_hold_the_end_list(control):
    """Whether records a job writes can hold the GP end list, so that a run or a slice
    read again ends early: the list holds a terminator with bytes after it (the end of
    one record and the start of the next), or ends with the first bytes of a terminator
    (a last line given its line end)."""
    rt = cr.record_type(control)
    term, end = bytes(rt.terminator[:rt.terminator_length]), bytes(rt.end_data[:rt.end_length])
    return (any(end[i:i + len(term)] == term for i in range(1, len(end) - len(term)))
            or any(end[len(end) - m:] == term[:m] for m in range(1, min(len(term), len(end) - 1) + 1)))


class Done:
    """A task run when it was handed over: its result, or its failure."""

    def __init__(self, fn, args):
        try:
            self.value, self.error = fn(*args), None
        except Exception as e:   # noqa: BLE001 - given back by result()
            self.value, self.error = None, e

    def result(self):
        if self.error is not None:
            raise self.error
        return self.value


class InProcess:
    """A client whose tasks run in this thread, each when it is handed over."""

    def submit(self, fn, *args, **kw):
        return Done(fn, args)

    def gather(self, futures):
        return [f.result() for f in futures]

    def nthreads(self):
        return {"here": 3}

    def cancel(self, futures):
        pass


KINDS = ["FIX", "PRE", "FE", "TXT", "GP", "VS", "RV", "CVS", "DB3"]
TAILS = ["", "SORT(1,1,CHA,A)", "SORT(2,1,CHA,D,1,1,CHA,A)", 'OMIT(1,1,CHA,EQ,"a") SORT(1,1,CHA,D)',
         "SORT(1,1,CHA,D) ORIG(9) LIMI(70)", "SORT(1,1,CHA,A) ADDR"]   # the last two: counted from the start


def outcome(call):
    try:
        return call(), None
    except brel32.Error as e:
        return None, e.code


def three_ways(tmp_path, monkeypatch, control, files, chunk, partitions):
    """The outcome of one job on the files, of the distributed sort with chunks cut by
    seeking, and of the same with every input walked (the runs' ends in files)."""
    inputs = []
    for i, data in enumerate(files):
        inputs.append(str(tmp_path / f"in{i}"))
        (tmp_path / f"in{i}").write_bytes(data)
    want = outcome(lambda: (brel32.sort(inputs, tmp_path / "one", control), (tmp_path / "one").read_bytes()))

    def distributed():
        n = bd.sort_files(InProcess(), inputs, tmp_path / "dist", control, partitions, chunk_bytes=chunk, retries=0)
        return n, (tmp_path / "dist").read_bytes()

    seeking = outcome(distributed)
    with monkeypatch.context() as m:
        m.setattr(cr, "seek_of", lambda rt: (0, 0, True))
        walked = outcome(distributed)
    return want, seeking, walked


@pytest.mark.parametrize("seed", range(6))
def test_chunks_cut_by_seeking_sort_as_chunks_cut_by_walking_and_one_job(tmp_path, monkeypatch, seed):
    rnd = random.Random(seed)
    seen = {"seeking": 0, "marked": 0, "failed": 0}
    for case in range(60):
        kind = KINDS[case % len(KINDS)]
        control, files = random_files(rnd, kind)
        control += " " + rnd.choice(TAILS)
        chunk, partitions = rnd.randrange(4, 70), rnd.randrange(1, 5)
        where = (control, files, chunk, partitions)
        want, seeking, walked = three_ways(tmp_path, monkeypatch, control, files, chunk, partitions)
        assert seeking == walked, where
        if want[1] is not None:
            assert seeking[1] in (want[1], want[1] // 100), where   # a statement check gives the code uncomposed
            seen["failed"] += 1
        else:
            assert seeking == want, where
        if kind in ("RV", "CVS", "DB3"):   # their layout comes from the header
            continue
        rt = cr.record_type(control)
        if any(cr.seek_of(rt)[:2]):
            seen["seeking"] += 1
            seen["marked"] += any(cr.record_ends(rt, data)[1] is not None for data in files)
    assert seen["seeking"] > 25 and seen["marked"] > 5 and seen["failed"] > 2, seen


def rfc_file(rnd):
    """RFC rows whose quoted fields hold commas, line ends and doubled quotes, which end
    in a line end, a last row without one or a quote the file's end leaves open."""
    fields = [b"a", b'"b,c"', b'"x\ny"', b'"q""t"', b"", b'"z\r\n"', b"ab"]
    data = b"".join(rnd.choice(fields) + b"," + rnd.choice(fields) + rnd.choice([b"\n", b"\r\n"])
                    for _ in range(rnd.randrange(12)))
    return data + rnd.choice([b"", b"", b"last,row", b'"open\n'])


HEAD_KINDS = ["FIX", "PRE", "FE", "TXT", "GP", "VS", "RFC"]
HEAD_UNITS = ["HEAD", "H", "HEADER", "he", '"HEAD"']


@pytest.mark.parametrize("seed", range(4))
def test_headers_of_records_sort_as_one_job(tmp_path, monkeypatch, seed):
    """BYPA(n,HEAD): the header of each file is its first n records, of a length of its
    own; a file of fewer is all header, and the first file's then gets its line end. The
    chunks cut by seeking and by walking sort as one job."""
    rnd = random.Random(seed)
    seen = {"lengths differ": 0, "line end added": 0, "header over a chunk": 0, "all header": 0}
    for case in range(70):
        kind = HEAD_KINDS[case % len(HEAD_KINDS)]
        if kind == "RFC":
            control, files = "FILE(RFC)", [rfc_file(rnd) for _ in range(rnd.randrange(1, 4))]
        else:
            control, files = random_files(rnd, kind)
        if rnd.randrange(2) == 0:   # a first file of a few bytes: all header, often without a last line end
            files[0] = files[0][:rnd.randrange(1, 12)]
            if rnd.randrange(2) == 0:
                files[0] = files[0].rstrip(b"\r\n")
        records = rnd.choice([0, 1, 2, 3, 5, 8])
        control += f" BYPA({records},{rnd.choice(HEAD_UNITS)}) " + rnd.choice(TAILS)
        chunk, partitions = rnd.randrange(4, 70), rnd.randrange(1, 5)
        where = (control, files, chunk, partitions)
        want, seeking, walked = three_ways(tmp_path, monkeypatch, control, files, chunk, partitions)
        assert seeking == walked == want, where
        if want[1] is None:
            rt = cr.record_type(control)
            heads = [cr.header(rt, io.BytesIO(data), records, len(data)) for data in files]
            seen["lengths differ"] += len({h for h, _ in heads}) > 1
            seen["line end added"] += heads[0][1] != b""
            seen["header over a chunk"] += any(h > chunk for h, _ in heads)
            seen["all header"] += any(0 < h == len(data) for (h, _), data in zip(heads, files))
    assert min(seen.values()) > 3, seen


@pytest.mark.parametrize("kind", ["FIX", "FE", "TXT", "GP", "DB3"])
def test_cuts_found_by_seeking_are_record_starts_of_a_walk(tmp_path, kind):
    """Every cut lies where a walk from the file's start finds a record start, or after
    the end-of-data marker; the chunks' own walks, up to the first that meets a marker,
    find the records and the marker of the whole file."""
    rnd = random.Random(kind)
    cuts = 0
    for _ in range(400):
        control, files = random_files(rnd, kind)
        data = files[0]
        (tmp_path / "in").write_bytes(data)
        p = bd._with_header(bd.plan(control), str(tmp_path / "in"))
        step, lead, _ = cr.seek_of(p.rtype)
        if not (step or lead):
            assert kind == "GP"
            continue
        p = bd.replace(p, step=step, lead=lead)
        lo = min(p.bypass, len(data))
        ends, data_end, code = cr.record_ends(p.rtype, data[lo:])
        starts = {lo} | {lo + e for e in ends}
        for chunk in (1, 2, 3, 5, 8):
            plan = bd._cuts_of(str(tmp_path / "in"), p, p.bypass, chunk)
            records, end = 0, None
            with open(tmp_path / "in", "rb") as f:
                for a, b, _ in plan.chunks:
                    assert a in starts or (data_end is not None and a > lo + data_end), (control, data, chunk, a)
                    cuts += 1
                    n, end, _ = cr.count(p.rtype, f, a, b)
                    records += n
                    if end is not None:
                        break
            assert (records, end) == (len(ends), None if data_end is None else lo + data_end), (control, data, chunk)
    assert cuts > 1000


@pytest.mark.parametrize("control", ["FILE(GP,(10),())", "FILE(FIX,4)", "FILE(TXT)", "FILE(VS)"])
def test_too_many_records_are_counted_where_they_are_cut_by_seeking_too(tmp_path, monkeypatch, control):
    """A job that would read more records than a job can number fails with 330, found by
    the chunk tasks' counts where the client did not walk (the most is made small)."""
    data = {"FILE(VS)": b"\x01\x00a" * 30, "FILE(FIX,4)": b"abcd" * 30}.get(control, b"abc\r\n" * 30)
    (tmp_path / "in").write_bytes(data)
    ways = (cr.seek_of, lambda rt: (0, 0, True))   # as the type allows, and walked
    for most, fails in ((31, False), (30, True)):
        monkeypatch.setattr(bd, "MOST_RECORDS", most)
        for seek in ways:
            monkeypatch.setattr(cr, "seek_of", seek)
            got = outcome(lambda: bd.sort_files(InProcess(), tmp_path / "in", tmp_path / "out", control, 2, chunk_bytes=16))
            assert got == ((None, 33000) if fails else (30, None)), (most, seek)


class Again(InProcess):
    """Every chunk task runs twice, as Dask runs a task again on another worker when the
    first one died after its run was in place."""

    def submit(self, fn, *args, **kw):
        if fn.__name__ == "_sort_chunk":
            Done(fn, args)
        return Done(fn, args)


def test_a_chunk_task_tried_again_finds_what_its_first_try_found(tmp_path):
    rnd = random.Random(5)
    for case in range(80):
        kind = ["TXT", "FE", "GP", "DB3"][case % 4]
        control, files = random_files(rnd, kind)
        control += " SORT(1,1,CHA,A)"
        inputs = []
        for i, data in enumerate(files):
            inputs.append(str(tmp_path / f"in{i}"))
            (tmp_path / f"in{i}").write_bytes(data)
        want = outcome(lambda: (brel32.sort(inputs, tmp_path / "one", control), (tmp_path / "one").read_bytes()))
        got = outcome(lambda: (bd.sort_files(Again(), inputs, tmp_path / "dist", control, 2, chunk_bytes=rnd.randrange(4, 40)),
                               (tmp_path / "dist").read_bytes()))
        assert got == want or (want[1] is not None and got[1] == want[1]), (control, files)


def whole_records(rt, data):
    """The records a walk finds in data that are records wherever they stand (not a last
    line that only the file's end ends)."""
    ends, _, _ = cr.record_ends(rt, data)
    out, at = [], 0
    for e in ends:
        rec = data[at:e]
        at = e
        code, n, end = cr._call(rt, rec, len(rec), False, (cr.ctypes.c_int32 * 1)(), 1)
        if n == 1 and end < 0:
            out.append(rec)
    return out


@pytest.mark.parametrize("kind", ["FIX", "FE", "TXT", "GP"])
def test_record_starts_searched_in_a_run_are_those_of_a_walk(kind):
    """In a run (records of the inputs in another order, then the end mark a job writes
    after them), a search from every place finds the next record start and a record's
    end, and the records end where the mark begins."""
    rnd = random.Random(kind)
    searched = 0
    for _ in range(300):
        control, files = random_files(rnd, kind)
        p = bd.plan(control)
        step, lead, _ = cr.seek_of(p.rtype)
        if not (step or lead):
            continue
        p = bd.replace(p, step=step, lead=lead, ends_files=False)
        recs = [r for data in files for r in whole_records(p.rtype, data)]
        rnd.shuffle(recs)
        end = bytes(p.rtype.end_data[:p.rtype.end_length])
        if cr.record_ends(p.rtype, end)[1] != 0:
            end = b""   # a GP end list that begins with a terminator is never met: no job writes it
        mark = {"FE": bytes([p.rtype.end_byte]), "TXT": rnd.choice([b"", b"\x1a"]),
                "GP": rnd.choice([b"", end])}.get(kind, b"")
        run = b"".join(recs) + mark
        starts = [0]
        for r in recs:
            starts.append(starts[-1] + len(r))
        records = bd._SeekRecords(run, len(run), p, 0)
        assert records.size == starts[-1], (control, recs, mark)
        for off in range(starts[-1] + 1):
            want = next(s for s in starts if s >= off)
            assert records.start_at(off) == want, (control, recs, mark, off)
        for a, b in zip(starts, starts[1:]):
            assert records.end_of(a) == b, (control, recs, a)
        searched += len(recs)
    assert searched > 400


def test_a_cvs_record_of_four_bytes_last_in_a_piece(tmp_path):
    head = bytearray(b"C" * 128)
    head[56:58] = (100).to_bytes(2, "big")
    recs = [b"\0\x05bbbbb\0", b"\0\x01a\0", b"\0\x06cccccc"]   # the second is four bytes long
    (tmp_path / "in").write_bytes(bytes(head) + b"".join(recs))
    control = "FILE(CVS) SORT(3,1,CHA,A)"
    want = brel32.sort(tmp_path / "in", tmp_path / "one", control)
    n = bd.sort_files(InProcess(), tmp_path / "in", tmp_path / "dist", control, 1, chunk_bytes=12)
    assert (n, (tmp_path / "dist").read_bytes()) == (want, (tmp_path / "one").read_bytes())


GP_LISTS_IN_RECORDS = [
    # the statements, the bytes
    ("FILE(GP,(97),(10,97,98)) SORT(1,1,CHA,A)", b"ba" + b"1\na"),   # sorted, "\na" and "b" stand side by side
    ("FILE(GP,(10),(97,10)) SORT(1,1,CHA,A)", b"x\nqa"),             # "qa" given its line end holds "a\n"
]


@pytest.mark.parametrize("control,data", GP_LISTS_IN_RECORDS)
def test_a_gp_end_list_that_records_written_by_a_job_hold(tmp_path, control, data):
    assert records_may_hold_the_end_list(control)
    (tmp_path / "in").write_bytes(data)
    want = brel32.sort(tmp_path / "in", tmp_path / "one", control)
    n = bd.sort_files(InProcess(), tmp_path / "in", tmp_path / "dist", control, 1)
    assert (n, (tmp_path / "dist").read_bytes()) == (want, (tmp_path / "one").read_bytes())


def gp_lists_in_records(rnd):
    """FILE(GP) statements whose end list the records a job writes can hold, and files
    of such records that mostly do not hold it: the list is the end of one record and
    the start of another (x, the terminator, y), or a record's last bytes and the first
    bytes of the terminator (what a last line given its line end holds)."""
    term = bytes(rnd.choice(b"ab\n") for _ in range(rnd.randrange(1, 3)))
    x = bytes(rnd.choice(b"xy") for _ in range(rnd.randrange(1, 3)))
    y = bytes(rnd.choice(b"xy") for _ in range(rnd.randrange(1, 3)))
    stop = x + term + y if rnd.randrange(2) else x + term[:rnd.randrange(1, len(term) + 1)]
    pieces = [x, y, y + x, b"q", b"z" + y, b"b" + x]
    files = []
    for _ in range(rnd.randrange(1, 4)):
        for _ in range(20):   # an order of the records in which the list stands nowhere, if one is found soon
            data = b"".join(rnd.choice(pieces) + term for _ in range(rnd.randrange(12)))
            if rnd.randrange(2):
                data += rnd.choice(pieces) + rnd.choice([b"", x])   # a last line without its line end
            if stop not in data:
                break
        files.append(data)
    lists = ",".join("(" + ",".join(str(b) for b in bs) + ")" for bs in (term, stop))
    return f"FILE(GP,{lists})", files, stop


@pytest.mark.parametrize("seed", range(4))
def test_records_that_read_as_padding_or_a_mark_where_a_piece_ends_are_kept(tmp_path, seed):
    """The chunks, runs and slices of a CVS job, many of whose records are four bytes
    long, and of GP jobs whose records, side by side or given their line end, hold the
    end list: the distributed sort writes one job's records and count."""
    rnd = random.Random(seed)
    seen = {"cvs short records out": 0, "end list in records out": 0}
    for case in range(80):
        if case % 2:
            control, files, stop = gp_lists_in_records(rnd)
        else:
            control, files, stop = "FILE(CVS)", [cvs_file(rnd, rnd.randrange(3) == 0) for _ in range(rnd.randrange(1, 4))], None
        control += " " + rnd.choice(TAILS + ["SORT(1,2,CHA,D) DUPO(1,2)", "SORT(2,2,CHA,A) SUM(1,1,ZD)"])
        inputs = []
        for i, data in enumerate(files):
            inputs.append(str(tmp_path / f"in{i}"))
            (tmp_path / f"in{i}").write_bytes(data)
        chunk, partitions = rnd.randrange(4, 40), rnd.randrange(1, 5)
        where = (control, files, chunk, partitions)
        want = outcome(lambda: (brel32.sort(inputs, tmp_path / "one", control), (tmp_path / "one").read_bytes()))
        got = outcome(lambda: (bd.sort_files(InProcess(), inputs, tmp_path / "dist", control, partitions,
                                             chunk_bytes=chunk, retries=0), (tmp_path / "dist").read_bytes()))
        assert got == want or (want[1] is not None and got[1] in (want[1], want[1] // 100)), where
        if want[1] is not None:
            continue
        out = want[0][1]
        if stop is None:
            rt = bd._with_header(bd.plan(control), inputs[0]).rtype
            ends, _, _ = cr.record_ends(rt, out[128:])
            seen["cvs short records out"] += any(b - a == 4 for a, b in zip([0] + list(ends), ends))
        else:
            seen["end list in records out"] += stop in out[:-len(stop)]
    assert min(seen.values()) > 5, seen
