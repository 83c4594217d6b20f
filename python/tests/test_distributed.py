# The distributed sort on a local cluster of 4 worker processes with 2 threads each:
# every row of the table, and jobs made at random, give byte for byte what one job over
# the same inputs writes; a job keeps to its own directory, leaving work_dir and the
# temporary folders as it found them; an input changed while it is read fails the job
# with its name and the old output kept; a worker killed while its tasks run changes
# nothing in the output and leaves nothing behind.
import os
import random
import signal
import struct
import threading
import time

import pytest

distributed = pytest.importorskip("distributed", reason="python3-distributed is a test dependency")

import brel32
import brel32.dask as bd

LF = "FILE(GP,(10),()) "


WORKER_TMP = []


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # The workers inherit a temporary directory of the test's own, which every test
    # finds empty at its end; Dask's own files go to a directory of their own.
    old_tmp = os.environ.get("TMPDIR")
    WORKER_TMP.append(tmp_path_factory.mktemp("workers"))
    os.environ["TMPDIR"] = str(WORKER_TMP[0])
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=2, processes=True, dashboard_address=":0",
                                       silence_logs=40, local_directory=str(tmp_path_factory.mktemp("dask")))
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()
    if old_tmp is None:
        del os.environ["TMPDIR"]
    else:
        os.environ["TMPDIR"] = old_tmp


def text_lines(n, seed, key_letters="abc", end=b"\n"):
    rnd = random.Random(seed)
    out = []
    for i in range(n):
        key = "".join(rnd.choice(key_letters) for _ in range(3))
        out.append(f"{key} {rnd.randrange(1000):6d} {i:07d} {'x' * rnd.randrange(30)}".encode() + end)
    return b"".join(out)


def delimited(n, seed):
    rnd = random.Random(seed)
    return b"".join(f"{rnd.choice('pq')},{rnd.randrange(50)},\"{i}\"\n".encode() for i in range(n))


def fixed(n, seed):
    rnd = random.Random(seed)
    return b"".join(bytes([rnd.randrange(3), rnd.randrange(256)]) + f"{i:010d}".encode() for i in range(n))


def rv(n, seed, width):
    """RV: a 4-byte header, whose bytes 2 and 3 above 255 give 2-byte lengths; a record is
    its length, its data and as many bytes again after them."""
    rnd = random.Random(seed)
    out = [b"RV" + (300 if width == 2 else 100).to_bytes(2, "little")]
    for i in range(n):
        body = rnd.choice([b"aa", b"ab", b"b"]) + b"r" * rnd.randrange(20) + b"%d" % i
        out.append(len(body).to_bytes(width, "little") + body + b"\xee" * width)
    return b"".join(out)


def cvs(n, seed, width):
    """CVS: a 128-byte header, whose bytes 56 and 57 from 4096 on give 4-byte record
    headers; a record is its header, its data and padding to 4 bytes."""
    rnd = random.Random(seed)
    head = bytearray(b"C" * 128)
    head[56:58] = (5000 if width == 4 else 100).to_bytes(2, "big")
    out = [bytes(head)]
    for i in range(n):
        body = rnd.choice([b"aa", b"ab", b"b"]) + b"c" * rnd.randrange(20) + b"%d" % i
        rec = (len(body).to_bytes(2, "big") if width == 2 else b"\0\0" + len(body).to_bytes(2, "big")) + body
        out.append(rec + b"\0" * (-len(rec) % 4))
    return b"".join(out)


def db3(n, seed, reclen=14, headlen=65):
    """DB3: a header that gives its own length (bytes 8 and 9), the record length (10
    and 11) and the record count (4 to 7); records of that length; byte 26 at the end."""
    rnd = random.Random(seed)
    head = bytes([3, 26, 1, 4]) + struct.pack("<IHH", n, headlen, reclen)
    head += b"\x01" * (headlen - len(head))
    recs = b"".join(b" " + rnd.choice([b"aa", b"ab", b"ba"]) + f"{rnd.randrange(10**6):6d}{i:05d}".encode()[:reclen - 3]
                    for i in range(n))
    return head + recs + b"\x1a"


def vs(n, seed):
    rnd = random.Random(seed)
    out = []
    for i in range(n):
        body = rnd.choice([b"aa", b"ab", b"b"]) + b"x" * rnd.randrange(20) + b"%d" % i
        out.append(len(body).to_bytes(2, "little") + body)
    return b"".join(out)


def rfc_rows(n, seed, end=b"\n"):
    """RFC rows whose quoted fields hold commas, line ends and doubled quotes."""
    rnd = random.Random(seed)
    fields = [b"a", b'"b,c"', b'"x\ny"', b'"q""t"', b"", b'"z\r\n"', b"ab"]
    return b"".join(b"%d," % rnd.randrange(50) + rnd.choice(fields) + b"," + rnd.choice(fields) + end for _ in range(n))


# name, control, options, the inputs (very different sizes), partitions, chunk bytes
JOBS = [
    ("RFC rows, quoted line ends across chunks", "FILE(RFC) SORT(#2,CHA,A,SPAN(3.2),LEX,D)", {},
     [rfc_rows(4000, 97), rfc_rows(30, 98, b"\r\n") + b'7,"no ""line"" end"'], 7, 8 << 10),
    ("lf lines, equal keys across chunks", LF + "SORT(1,3,CHA,A)", {},
     [text_lines(6000, 1), text_lines(40, 2), b"", text_lines(900, 3)], 7, 16 << 10),
    ("a first file without a final line end", LF + "SORT(1,3,CHA,A)", {},
     [text_lines(3000, 33) + b"abc no line end", text_lines(300, 34)], 7, 8 << 10),
    ("lf lines, one partition", LF + "SORT(5,6,NUM,D,1,3,CHA,A)", {}, [text_lines(3000, 4)], 1, 8 << 10),
    ("crlf lines", "SORT(5,6,NUM,A)", {"crlf": True},
     [text_lines(4000, 5, end=b"\r\n"), text_lines(10, 6, end=b"\r\n")], 7, 16 << 10),
    ("fixed length", "FILE(FIX,12) SORT(1,2,BIN,A)", {}, [fixed(8000, 7), fixed(3, 8)], 7, 10 << 10),
    ("RECO after FILE(GP): records of its length", LF + "RECO(12) SORT(1,2,BIN,A)", {}, [fixed(8000, 41)], 7, 10 << 10),
    ("#n key", LF + "SORT(#2,NUM,D)", {}, [delimited(5000, 9), delimited(7, 10)], 7, 8 << 10),
    ("DUPO groups across chunks", LF + "SORT(1,3,CHA,A) DUPO(1,3)", {}, [text_lines(5000, 11), text_lines(500, 12)], 7, 8 << 10),
    ("SUM groups across chunks", LF + "SORT(1,3,CHA,D) SUM(5,6,NUM) OUTR(1,3,\"=\",5,6,DUPC,\"&H0A\")", {},
     [text_lines(5000, 13), text_lines(2, 14)], 7, 8 << 10),
    ("DUPK and TIEB: keys decide duplicates, bytes decide ties", LF + "SORT(SPAN(1.1,1.3),DEC,A) DUPK(B200) TIEB(D)", {},
     [text_lines(5000, 39), text_lines(500, 40)], 7, 8 << 10),
    ("TIEB across chunks", LF + "SORT(1,2,CHA,A) TIEB", {}, [text_lines(5000, 41), text_lines(500, 42)], 7, 8 << 10),
    ("DUPO on the first of two keys", LF + "SORT(1,3,CHA,A,5,6,NUM,D) DUPO(1,3)", {},
     [text_lines(5000, 35), text_lines(700, 36)], 7, 8 << 10),
    ("DUPE on a field that is no key: one partition", LF + "SORT(1,3,CHA,D) DUPE(5,6)", {},
     [text_lines(3000, 37), text_lines(70, 38)], 7, 8 << 10),
    ("DUPI, INCL and OUTR", LF + 'INCL(5,6,NUM,GT,"300") SORT(1,3,CHA,A) DUPI(1,3)', {},
     [text_lines(3000, 15, key_letters="abcdefghij")], 7, 8 << 10),
    ("copy with INCL", LF + 'OMIT(1,1,CHA,EQ,"a")', {}, [text_lines(3000, 16), text_lines(30, 17)], 7, 8 << 10),
    ("header kept", LF + "BYPA(9,R) SORT(1,3,CHA,A)", {}, [b"HEADER-1\n" + text_lines(3000, 18), b"HEADER-2\n" + text_lines(9, 19)], 7, 8 << 10),
    # Headers of records: each file's own first n records, however long they are.
    ("headers of lines, a length of each file's own", LF + "BYPA(2,HEAD) SORT(1,3,CHA,A)", {},
     [b"name,value\na much longer second header line\n" + text_lines(3000, 101), b"h\nh\n" + text_lines(40, 102),
      b"one line\n", b"", text_lines(900, 103)], 7, 8 << 10),
    ("headers of crlf lines", "BYPA(1,HEADER) SORT(5,6,NUM,A)", {"crlf": True},
     [b"HEADER OF THE FIRST\r\n" + text_lines(4000, 104, end=b"\r\n"), b"H2\r\n" + text_lines(10, 105, end=b"\r\n")],
     7, 16 << 10),
    ("an RFC header with a quoted line end", "FILE(RFC) BYPA(2,H) SORT(#2,CHA,A,SPAN(3.2),LEX,D)", {},
     [b'id,"note\nover two lines"\n"a\r\nb",c\n' + rfc_rows(3000, 106), b'x,"y\n\n"\nz,z\r\n' + rfc_rows(50, 107)],
     7, 8 << 10),
    ("a first file that is all header, its last line without an end", LF + "BYPA(3,HEAD) SORT(1,3,CHA,A)", {},
     [b"title\nno line end", text_lines(3000, 108), b"all\nheader\n"], 7, 8 << 10),
    ("a first crlf file that is all header, ending in a lone CR", "BYPA(2,HEAD) SORT(1,3,CHA,A)", {"crlf": True},
     [b"title\r\nhalf\r", text_lines(3000, 109, end=b"\r\n")], 7, 8 << 10),
    ("a first file that is all header, with its last line end", LF + "BYPA(5,HEAD) SORT(1,3,CHA,A) DUPO(1,3)", {},
     [b"a\nb\nc\n", text_lines(3000, 110)], 7, 8 << 10),
    ("headers longer than a chunk, records numbered", LF + "BYPA(700,HEAD) SORT(1,3,CHA,A) LIMI(4000) ADDR", {},
     [text_lines(3000, 111), text_lines(200, 112), text_lines(3000, 113)], 7, 8 << 10),
    ("a header of no records", LF + "BYPA(0,HEAD) SORT(1,3,CHA,A)", {}, [text_lines(3000, 114), text_lines(9, 115)],
     7, 8 << 10),
    ("a header of FIX records, ARRN", "FILE(FIX,12) BYPA(2,HEAD) SORT(1,1,BIN,A) OUTR(ARRN,1,12)", {},
     [fixed(5000, 118), fixed(1, 119), fixed(30, 120)], 7, 10 << 10),
    ("the end mark in a crlf file's header", "BYPA(3,HEAD) SORT(1,3,CHA,A)", {"crlf": True},
     [text_lines(2000, 116, end=b"\r\n"), b"h\r\n\x1aafter the mark\r\n" + text_lines(50, 117, end=b"\r\n")], 7, 8 << 10),
    ("crlf end mark in the last file", "SORT(1,3,CHA,A)", {"crlf": True},
     [text_lines(2000, 20, end=b"\r\n"), text_lines(2000, 21, end=b"\r\n") + b"abc half\x1a" + text_lines(500, 22, end=b"\r\n")], 7, 8 << 10),
    ("end mark in the first file", LF.replace("()", "(69,78,68)") + "SORT(1,3,CHA,A)", {},
     [text_lines(2000, 23) + b"ENDand more\n" + text_lines(2000, 24), text_lines(100, 25)], 7, 8 << 10),
    ("FE records", "FILE(FE) RECO(12) SORT(3,10,CHA,D)", {}, [fixed(3000, 26) + b"\x1a" + b"z" * 11 + fixed(50, 27)], 7, 4 << 10),
    ("VS records", "FILE(VS) SORT(1,2,CHA,A)", {}, [vs(4000, 28), vs(3, 29)], 7, 8 << 10),
    # The statements that need the numbers of the records in the whole input, or that
    # say which records are read.
    ("LIMI in the middle of the second file", LF + "SORT(1,3,CHA,A) LIMI(4321)", {},
     [text_lines(3000, 42), text_lines(3000, 43)], 7, 8 << 10),
    ("LAST beyond the last record, the end mark read", "SORT(1,3,CHA,A) LAST(999999)", {"crlf": True},
     [text_lines(2000, 44, end=b"\r\n") + b"\x1a" + text_lines(9, 45, end=b"\r\n")], 7, 8 << 10),
    ("LIMI at the record before the end mark", "SORT(1,3,CHA,A) LIMI(2000)", {"crlf": True},
     [text_lines(2000, 46, end=b"\r\n") + b"\x1a"], 7, 8 << 10),
    ("LIMI stops before the end mark", "SORT(1,3,CHA,A) LIMI(1999)", {"crlf": True},
     [text_lines(2000, 46, end=b"\r\n") + b"\x1a"], 7, 8 << 10),
    ("ORIG and LIMI with INCL, a copy", LF + 'ORIG(777) LIMI(5555) OMIT(1,1,CHA,EQ,"b")', {},
     [text_lines(2000, 47), text_lines(1000, 48), text_lines(4000, 49)], 7, 8 << 10),
    ("ORIG in the last chunk", LF + "SORT(5,6,NUM,A) ORIG(5990)", {}, [text_lines(6000, 50)], 7, 8 << 10),
    ("ADDR, equal keys across chunks", LF + "SORT(1,3,CHA,A) ADDR", {},
     [text_lines(5000, 51), b"", text_lines(300, 52)], 7, 8 << 10),
    ("KEYO with ORIG", LF + "SORT(1,3,CHA,D,5,6,NUM,A) KEYO ORIG(100)", {}, [text_lines(5000, 53)], 7, 8 << 10),
    ("KEYO of a #n key", LF + "SORT(#2,NUM,D) KEYO", {}, [delimited(4000, 54), delimited(9, 55)], 7, 8 << 10),
    ("ADDR with DUPO and INCL", LF + 'INCL(5,6,NUM,GT,"200") SORT(1,3,CHA,A) DUPO(1,3) ADDR', {},
     [text_lines(5000, 56, key_letters="abcdefg")], 7, 8 << 10),
    ("RRN, RBA and ARRN with SUM and DUPC", LF + 'SORT(1,3,CHA,A) SUM(5,6,NUM) OUTR(1,3,RRN,RBA,ARRN,DUPC,"&H0A")', {},
     [text_lines(5000, 57), text_lines(700, 58)], 7, 8 << 10),
    ("ARRN of a copy with LIMI", LF + 'OUTR(ARRN," ",1,E) LIMI(3500)', {}, [text_lines(3000, 59), text_lines(3000, 60)], 7, 8 << 10),
    ("ARRN of FIX records with the kept header", 'FILE(FIX,12) BYPA(24,R) SORT(1,1,BIN,A) OUTR(ARRN,1,12)', {},
     [fixed(5000, 61), fixed(20, 62)], 7, 10 << 10),
    # Files whose header gives their layout.
    ("RV, 1-byte lengths", "FILE(RV) SORT(1,2,CHA,A)", {}, [rv(4000, 63, 1), rv(30, 64, 1)], 7, 8 << 10),
    ("RV, 2-byte lengths, LIMI", "FILE(RV) SORT(1,2,CHA,D) LIMI(3000)", {}, [rv(4000, 65, 2)], 7, 8 << 10),
    ("CVS, 2-byte headers", "FILE(CVS) SORT(1,2,CHA,A)", {}, [cvs(4000, 66, 2), cvs(10, 67, 2)], 7, 8 << 10),
    ("CVS, 4-byte headers, DUPO", "FILE(CVS) SORT(1,2,CHA,A) DUPO(1,2)", {}, [cvs(4000, 68, 4)], 7, 8 << 10),
    ("DB3, the count patched", "FILE(DB3) SORT(2,2,CHA,A,4,6,NUM,D)", {}, [db3(5000, 69), db3(40, 70)], 7, 8 << 10),
    ("DB3 with INCL and ORIG", 'FILE(DB3) INCL(2,1,CHA,EQ,"a") ORIG(1000) SORT(4,6,NUM,A)', {}, [db3(5000, 71)], 7, 8 << 10),
    # APPE: added to the output that is there, as one job adds.
    ("APPE to lf lines", LF + "SORT(1,3,CHA,A) APPE", {"before": b"old line\nno end"},
     [text_lines(4000, 72), text_lines(20, 73)], 7, 8 << 10),
    ("APPE over a TXT end byte", "SORT(1,3,CHA,A) APPE", {"crlf": True, "before": b"old\r\n\x1a"},
     [text_lines(3000, 74, end=b"\r\n") + b"\x1a"], 7, 8 << 10),
    ("APPE of a DB3 file", "FILE(DB3) SORT(2,2,CHA,A) APPE", {"before": db3(30, 75)}, [db3(3000, 76)], 7, 8 << 10),
    ("APPE to no output yet", LF + "SORT(1,3,CHA,A) APPE", {"before": None}, [text_lines(3000, 77)], 7, 8 << 10),
]


def worker_temp_is_empty():
    return not WORKER_TMP or os.listdir(WORKER_TMP[0]) == []


@pytest.mark.parametrize("name,control,options,contents,partitions,chunk", JOBS, ids=[j[0] for j in JOBS])
def test_distributed_sort_writes_the_single_jobs_bytes(client, tmp_path, name, control, options, contents, partitions, chunk):
    inputs = []
    for i, data in enumerate(contents):
        path = tmp_path / f"input {i}.dat"
        path.write_bytes(data)
        inputs.append(str(path))
    options = dict(options)
    if "before" in options:   # APPE: the same output there before either job
        before = options.pop("before")
        for out in ("single.out", "dist.out"):
            if before is not None:
                (tmp_path / out).write_bytes(before)
    want_count = brel32.sort(inputs, tmp_path / "single.out", control, **options)
    want = (tmp_path / "single.out").read_bytes()
    assert want_count > 0
    n = bd.sort_files(client, inputs, tmp_path / "dist.out", control, partitions, chunk_bytes=chunk, **options)
    assert (tmp_path / "dist.out").read_bytes() == want
    assert n == want_count
    leftovers = [p.name for p in tmp_path.iterdir() if p.name not in {"single.out", "dist.out"} and not p.name.startswith("input")]
    assert leftovers == []
    assert worker_temp_is_empty()


@pytest.mark.parametrize("bypass", ["BYPA(5,R)", "BYPA(3,HEAD)"])
def test_parts_joined_in_order_are_the_output(client, tmp_path, bypass):
    data = b"HEAD\n" + text_lines(4000, 30)
    (tmp_path / "in").write_bytes(data)
    ctl = LF + bypass + " SORT(1,3,CHA,A)"
    brel32.sort(tmp_path / "in", tmp_path / "single", ctl)
    bd.sort_files(client, tmp_path / "in", tmp_path / "out", ctl, 5, join=False, chunk_bytes=8 << 10)
    parts = sorted(p for p in tmp_path.iterdir() if p.name.startswith("out."))
    assert len(parts) > 1
    assert b"".join(p.read_bytes() for p in parts) == (tmp_path / "single").read_bytes()


def test_refused_names_and_statements(client, tmp_path):
    (tmp_path / "in").write_bytes(b"abc\n")
    with pytest.raises(ValueError):
        bd.sort_files(client, tmp_path / "in", tmp_path / 'a"b', LF + "SORT(1,3,CHA,A)")
    with pytest.raises(brel32.Error) as e:
        bd.sort_files(client, tmp_path / "in", tmp_path / "out", "SORT(1,3,XYZ,A)")
    assert e.value.code == 204


@pytest.mark.parametrize("control,allowed", [(LF + "SORT(1,3,CHA,A)", True), (LF + "SORT(1,3,CHA,A) DUPO", False),
                                             (LF, False), (LF + "SORT(1,3,CHA,A) DUPO OVER", True)])
def test_an_output_that_is_an_input_as_one_job_allows_it(client, tmp_path, control, allowed):
    data = text_lines(2000, 39)
    for name in ("single", "dist"):
        (tmp_path / name).write_bytes(data)
    try:
        brel32.sort(tmp_path / "single", tmp_path / "single", control)
    except brel32.Error as e:
        assert not allowed and e.code == 21100
        with pytest.raises(brel32.Error) as d:
            bd.sort_files(client, tmp_path / "dist", tmp_path / "dist", control, chunk_bytes=8 << 10)
        assert d.value.code == 21100
    else:
        assert allowed
        bd.sort_files(client, tmp_path / "dist", tmp_path / "dist", control, chunk_bytes=8 << 10)
    assert (tmp_path / "dist").read_bytes() == (tmp_path / "single").read_bytes()


def test_a_failed_task_names_code_input_and_chunk(client, tmp_path):
    (tmp_path / "in").write_bytes(text_lines(100, 31) + b"y" * 300000 + b"\n" + text_lines(100, 32))
    ctl = LF + "SORT(1,3,CHA,A) CORE(100)"
    with pytest.raises(brel32.Error) as single:
        brel32.sort(tmp_path / "in", tmp_path / "single", ctl)
    with pytest.raises(brel32.Error) as e:
        bd.sort_files(client, tmp_path / "in", tmp_path / "out", ctl, 3, chunk_bytes=4 << 10, retries=0)
    assert e.value.code == single.value.code
    assert "chunk" in str(e.value) and str(tmp_path / "in") in str(e.value)
    assert not (tmp_path / "out").exists()


def test_a_worker_killed_while_its_tasks_run(client, tmp_path):
    inputs = []
    for i in range(3):
        p = tmp_path / f"in{i}"
        p.write_bytes(text_lines(60000, 40 + i))
        inputs.append(str(p))
    ctl = LF + "SORT(1,3,CHA,A,5,6,NUM,D)"
    brel32.sort(inputs, tmp_path / "single", ctl)
    box = {}

    def run():
        try:
            box["n"] = bd.sort_files(client, inputs, tmp_path / "out", ctl, 7, chunk_bytes=64 << 10)
        except BaseException as e:   # noqa: BLE001 - handed to the test thread
            box["error"] = e

    th = threading.Thread(target=run)
    th.start()
    pids = client.run(os.getpid)
    killed = None
    for _ in range(2000):
        busy = [w for w, keys in client.processing().items() if keys]
        if busy:
            killed = busy[0]
            os.kill(pids[killed], signal.SIGKILL)
            break
        time.sleep(0.005)
    th.join()
    assert killed is not None
    assert "error" not in box, box.get("error")
    assert (tmp_path / "out").read_bytes() == (tmp_path / "single").read_bytes()
    # What the killed worker was writing went with the job's directory.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in0", "in1", "in2", "out", "single"]
    assert worker_temp_is_empty()
    client.wait_for_workers(4)


def test_work_dir_keeps_what_was_there_and_lends_nothing_to_the_job(client, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "b.txt").write_bytes(text_lines(3000, 80))
    (tmp_path / "a.txt").write_bytes(text_lines(2000, 81))
    ctl = LF + "SORT(1,3,CHA,A)"
    brel32.sort(tmp_path / "b.txt", tmp_path / "single", ctl)
    mine = tmp_path / "mywork"
    mine.mkdir()
    (mine / "precious.txt").write_bytes(b"keep me\n")
    # What a job of another input left: runs and parts under the names a job gives
    # them, loose and in a directory as a job's own would be.
    stale = {}
    for name in ("run-00000-000000", "run-00000-000000.ends", "part-00000", ".brel32-000000000000/run-00000-000000"):
        (mine / name).parent.mkdir(exist_ok=True)
        (mine / name).write_bytes(b"abc stale\n" * 100)
        stale[name] = (mine / name).read_bytes()
    for work_dir in (str(mine), "mywork", mine):   # absolute, relative to the client's directory, a path
        n = bd.sort_files(client, "b.txt", "out", ctl, 3, chunk_bytes=4 << 10, work_dir=work_dir)
        assert n == 3000
        assert (tmp_path / "out").read_bytes() == (tmp_path / "single").read_bytes()
        assert sorted(p.name for p in mine.iterdir()) == [".brel32-000000000000", "part-00000", "precious.txt",
                                                          "run-00000-000000", "run-00000-000000.ends"]
        assert {name: (mine / name).read_bytes() for name in stale} == stale
    # A failed job leaves work_dir as it found it too.
    with pytest.raises(brel32.Error):
        bd.sort_files(client, "a.txt", "out2", LF + "SORT(1,3,CHA,A) DUPO(1,3,B10)", 3, chunk_bytes=4 << 10,
                      work_dir="mywork", retries=0)
    assert (mine / "precious.txt").read_bytes() == b"keep me\n" and len(list(mine.iterdir())) == 5
    assert not (tmp_path / "out2").exists()
    with pytest.raises(FileNotFoundError):
        bd.sort_files(client, "b.txt", "out3", ctl, work_dir="no such dir")
    assert not (tmp_path / "no such dir").exists() and not (tmp_path / "out3").exists()
    assert worker_temp_is_empty()


class Meddler:
    """A client that changes an input the first time a task of the named function is
    handed to it: after the chunks were planned, before the task runs."""

    def __init__(self, client, when, change):
        self.client, self.when, self.change, self.done = client, when, change, False

    def submit(self, fn, *args, **kw):
        if fn.__name__ == self.when and not self.done:
            self.done = True
            self.change()
        return self.client.submit(fn, *args, **kw)

    def __getattr__(self, name):
        return getattr(self.client, name)


def grow(path):
    with open(path, "ab") as f:
        f.write(text_lines(10, 90))


def cut(path):
    os.truncate(path, os.path.getsize(path) // 3)


def replace_same_size(path):
    data = path.read_bytes()
    (path.parent / "new").write_bytes(data[::-1])
    os.replace(path.parent / "new", path)


def rewrite_same_size(path):
    st = os.stat(path)
    with open(path, "r+b") as f:
        f.write(b"zzz")
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 10**9))   # a time stamp the rewrite moved on


CHANGES = [
    # what happens to the second input, when, the words that say so, join
    ("grown", grow, "_sort_chunk", "size went", True),
    ("cut", cut, "_sort_chunk", "size went", True),
    ("replaced", replace_same_size, "_sort_chunk", "another file", True),
    ("rewritten, same size", rewrite_same_size, "_sort_chunk", "written to", True),
    ("grown before the join", grow, "_join", "size went", True),
    ("cut before the parts go in place", cut, "_merge_part", "size went", False),
]


@pytest.mark.parametrize("name,change,when,words,join", CHANGES, ids=[c[0] for c in CHANGES])
def test_an_input_changed_during_the_sort_fails_with_its_name(client, tmp_path, name, change, when, words, join):
    inputs = [tmp_path / "in0", tmp_path / "in1"]
    inputs[0].write_bytes(text_lines(2000, 91))
    inputs[1].write_bytes(text_lines(6000, 92))
    (tmp_path / "out").write_bytes(b"the old output\n")
    meddler = Meddler(client, when, lambda: change(inputs[1]))
    with pytest.raises(bd.InputChanged) as e:
        bd.sort_files(meddler, inputs, tmp_path / "out", LF + "SORT(1,3,CHA,A)", 4, join=join, chunk_bytes=8 << 10)
    assert meddler.done
    assert e.value.code == bd.INPUT_CHANGED == 21600 and e.value.path == str(inputs[1])
    assert words in str(e.value) and str(inputs[1]) in str(e.value)
    assert (tmp_path / "out").read_bytes() == b"the old output\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in0", "in1", "out"]   # no part went in place
    assert worker_temp_is_empty()


def test_a_failed_append_gives_the_output_back(tmp_path):
    out, good = tmp_path / "out", tmp_path / "p0"
    good.write_bytes(b"new\r\n")
    old = b"old\r\n\x1a"
    out.write_bytes(old)
    state = bd._appended_state(str(out), True)
    o = bd._Output(head=b"", skip=0, strip=0, trailer=b"\x1a", append=state, txt=True)
    with pytest.raises(OSError):   # the second part cannot be read: the join fails half-way
        bd._join([str(good), str(tmp_path / "missing")], str(out), o, str(tmp_path / ".tmp-"))
    assert out.read_bytes() == old
    # A try after one that died half-way, leaving bytes appended, starts from the old output.
    out.write_bytes(old[:-1] + b"half writ")
    bd._join([str(good)], str(out), o, str(tmp_path / ".tmp-"))
    assert out.read_bytes() == b"old\r\nnew\r\n\x1a"


def test_a_failed_distributed_append_keeps_the_old_output(client, tmp_path):
    (tmp_path / "in").write_bytes(text_lines(3000, 93))
    ctl = LF + "SORT(1,3,CHA,A) DUPO(1,3,B10) APPE"   # the records are longer than the DUPO buffer
    for out in ("single", "dist"):
        (tmp_path / out).write_bytes(b"old\n")
    with pytest.raises(brel32.Error) as single:
        brel32.sort(tmp_path / "in", tmp_path / "single", ctl)
    with pytest.raises(brel32.Error) as dist:
        bd.sort_files(client, tmp_path / "in", tmp_path / "dist", ctl, 3, chunk_bytes=8 << 10, retries=0)
    assert dist.value.code == single.value.code
    assert (tmp_path / "dist").read_bytes() == (tmp_path / "single").read_bytes() == b"old\n"
    with pytest.raises(bd.Unsupported):
        bd.sort_files(client, tmp_path / "in", tmp_path / "dist", LF + "SORT(1,3,CHA,A) APPE", join=False)


SORT_FILES_ERRORS = [
    # arguments, the error, the words it begins with
    (dict(inputs=5), TypeError, "inputs"),
    (dict(output=None), TypeError, "output"),
    (dict(control=7), TypeError, "control"),
    (dict(partitions="4"), TypeError, "partitions"),
    (dict(chunk_bytes=0), ValueError, "chunk_bytes"),
    (dict(work_dir=3), TypeError, "work_dir"),
    (dict(crlf="yes"), TypeError, "crlf"),
    (dict(retries=-1), ValueError, "retries"),
]


@pytest.mark.parametrize("args,error,words", SORT_FILES_ERRORS)
def test_sort_files_refuses_arguments_in_words(client, tmp_path, args, error, words):
    (tmp_path / "in").write_bytes(b"b\na\n")
    call = dict(inputs=tmp_path / "in", output=tmp_path / "out", control=LF + "SORT(1,1,CHA,A)")
    call.update(args)
    with pytest.raises(error) as e:
        bd.sort_files(client, call.pop("inputs"), call.pop("output"), call.pop("control"), **call)
    assert str(e.value).startswith(words), str(e.value)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in"]


def test_control_none_is_a_copy(client, tmp_path):
    (tmp_path / "in").write_bytes(text_lines(2000, 94))
    assert bd.sort_files(client, tmp_path / "in", tmp_path / "out", None, chunk_bytes=4 << 10) == 2000
    assert (tmp_path / "out").read_bytes() == (tmp_path / "in").read_bytes()


def random_job(rnd):
    """A job of random statements, record type and inputs: the control, the options and
    the contents of the inputs."""
    kind = rnd.choice(["lf", "crlf", "fix"])
    if kind == "fix":
        ctl, key, dup = "FILE(FIX,12) ", rnd.choice(["SORT(1,1,BIN,A)", "SORT(2,1,BIN,D,1,1,BIN,A)", ""]), "1,1"
        make = lambda n, seed: fixed(n, seed)   # noqa: E731
    else:
        ctl = LF if kind == "lf" else ""
        key = rnd.choice(["SORT(1,3,CHA,A)", "SORT(5,6,NUM,D)", "SORT(1,1,CHA,D,5,6,NUM,A)", "MERG(1,2,CHA,A)", ""])
        dup = "1,3"
        end = b"\r\n" if kind == "crlf" else b"\n"
        make = lambda n, seed: text_lines(n, seed, end=end)   # noqa: E731
    parts = [key]
    if rnd.random() < 0.3:
        parts.append('OMIT(1,1,CHA,EQ,"a")' if kind != "fix" else 'INCL(1,1,BIN,EQ,"&H01")')
    if rnd.random() < 0.3:
        parts.append(f"ORIG({rnd.randrange(1, 4000)})")
    if rnd.random() < 0.3:
        parts.append(rnd.choice(["LIMI", "LAST"]) + f"({rnd.randrange(1, 9000)})")
    tail = rnd.choice(["", "ADDR", "KEYO", f"DUPO({dup})", f"DUPO({dup}) ADDR", "OUTR(ARRN,1,3,RRN,CRLF)",
                       "SUM(5,6,NUM) OUTR(1,3,DUPC,ARRN,\"&H0A\")" if kind != "fix" else "OUTR(RBA,1,2)"])
    parts.append(tail)
    contents = [make(rnd.choice([0, 5, 300, 3000, 6000]), rnd.randrange(10**6)) for _ in range(rnd.randrange(1, 4))]
    if kind == "crlf" and rnd.random() < 0.4:   # an end mark somewhere in a file, and bytes after it
        i = rnd.randrange(len(contents))
        at = rnd.randrange(len(contents[i]) + 1)
        contents[i] = contents[i][:at] + b"\x1a" + contents[i][at:]
    if kind == "lf" and rnd.random() < 0.3:   # a header on every file
        parts.append(rnd.choice(["BYPA(9,R)", "BYPA(9,D)"]))
        contents = [b"HEADER-%d\n" % i + c for i, c in enumerate(contents)]
    rnd.shuffle(parts)
    return ctl + " ".join(parts), {"crlf": kind == "crlf"}, contents


@pytest.mark.parametrize("seed", range(12))
def test_random_jobs_write_the_single_jobs_bytes(client, tmp_path, seed):
    rnd = random.Random(seed)
    control, options, contents = random_job(rnd)
    inputs = []
    for i, data in enumerate(contents):
        inputs.append(tmp_path / f"in{i}")
        inputs[-1].write_bytes(data)
    try:
        want = brel32.sort(inputs, tmp_path / "single", control, **options)
    except brel32.Error as e:   # a combination one job refuses is refused alike
        with pytest.raises(brel32.Error) as d:
            bd.sort_files(client, inputs, tmp_path / "dist", control, rnd.randrange(1, 8), chunk_bytes=4 << 10, **options)
        assert d.value.code in (e.code, e.code // 100), control   # the statement check gives the code uncomposed
        return
    n = bd.sort_files(client, inputs, tmp_path / "dist", control, rnd.randrange(1, 8),
                      chunk_bytes=rnd.choice([1 << 10, 4 << 10, 64 << 10]), **options)
    assert (n, (tmp_path / "dist").read_bytes()) == (want, (tmp_path / "single").read_bytes()), control
    assert worker_temp_is_empty()


FAILING = [
    # a job one job fails, and its inputs
    ("a kept header longer than the first input", LF + "BYPA(9,R) SORT(1,1,CHA,A)", [b"abc", b"HEADER-2\nb\na\n"]),
    ("bytes after the last FIX record", "FILE(FIX,12) SORT(1,1,CHA,A)", [fixed(300, 95) + b"123", fixed(5, 96)]),
    ("bytes after the last record, before ORIG", "FILE(FIX,12) SORT(1,1,CHA,A) ORIG(900)",
     [fixed(300, 97) + b"123", fixed(700, 98)]),
    ("a DB3 file shorter than its header", "FILE(DB3) SORT(2,1,CHA,A)", [b"\x03\x00\x00"]),
]


@pytest.mark.parametrize("name,control,contents", FAILING, ids=[f[0] for f in FAILING])
def test_a_job_one_job_fails_fails_alike(client, tmp_path, name, control, contents):
    inputs = []
    for i, data in enumerate(contents):
        inputs.append(tmp_path / f"in{i}")
        inputs[-1].write_bytes(data)
    with pytest.raises(brel32.Error) as single:
        brel32.sort(inputs, tmp_path / "single", control)
    with pytest.raises(brel32.Error) as dist:
        bd.sort_files(client, inputs, tmp_path / "dist", control, 3, chunk_bytes=1 << 10, retries=0)
    assert dist.value.code == single.value.code
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in inputs)


class Stop(Exception):
    pass


@pytest.mark.parametrize("when", ["_sort_chunk", "_merge_part", "_join"])
def test_a_job_stopped_in_the_middle_leaves_nothing(client, tmp_path, when):
    (tmp_path / "in").write_bytes(text_lines(20000, 99))
    (tmp_path / "out").write_bytes(b"old\n")
    calls = []

    def stop():
        calls.append(when)
        if when == "_sort_chunk" and len(calls) < 3:
            return
        raise Stop()

    class Stopper(Meddler):   # stops at the third chunk, while the first ones run
        def submit(self, fn, *args, **kw):
            if fn.__name__ == self.when:
                self.change()
            return self.client.submit(fn, *args, **kw)

    with pytest.raises(Stop):
        bd.sort_files(Stopper(client, when, stop), tmp_path / "in", tmp_path / "out", LF + "SORT(1,3,CHA,A)", 4,
                      chunk_bytes=8 << 10)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in", "out"]
    assert (tmp_path / "out").read_bytes() == b"old\n"
    time.sleep(0.5)   # the tasks still running find the job gone and put nothing anywhere
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in", "out"]
    assert worker_temp_is_empty()


def test_a_symlinked_output_has_its_target_replaced_and_a_device_is_refused(client, tmp_path):
    (tmp_path / "in").write_bytes(text_lines(500, 100))
    (tmp_path / "target").write_bytes(b"old\n")
    (tmp_path / "link").symlink_to(tmp_path / "target")
    ctl = LF + "SORT(1,3,CHA,A)"
    bd.sort_files(client, tmp_path / "in", tmp_path / "link", ctl, chunk_bytes=4 << 10)
    brel32.sort(tmp_path / "in", tmp_path / "single", ctl)
    assert (tmp_path / "link").is_symlink()
    assert (tmp_path / "target").read_bytes() == (tmp_path / "single").read_bytes()
    with pytest.raises(ValueError, match="no regular file"):
        bd.sort_files(client, tmp_path / "in", "/dev/null", ctl)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in", "link", "single", "target"]
