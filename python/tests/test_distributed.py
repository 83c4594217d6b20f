# The distributed sort on a local cluster of 4 worker processes with 2 threads each:
# every row of the table gives, byte for byte, what one job over the same inputs
# writes; jobs it cannot run so are refused; a worker killed while its tasks run
# changes nothing in the output.
import os
import random
import signal
import threading
import time

import pytest

distributed = pytest.importorskip("distributed", reason="python3-distributed is a test dependency")

import brel32
import brel32.dask as bd

LF = "FILE(GP,(10),()) "


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # The workers inherit a temporary directory of the test's own, so what a killed
    # worker could not remove is not left in the system's.
    old_tmp = os.environ.get("TMPDIR")
    os.environ["TMPDIR"] = str(tmp_path_factory.mktemp("workers"))
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=2, processes=True,
                                       dashboard_address=":0", silence_logs=40)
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


def vs(n, seed):
    rnd = random.Random(seed)
    out = []
    for i in range(n):
        body = rnd.choice([b"aa", b"ab", b"b"]) + b"x" * rnd.randrange(20) + b"%d" % i
        out.append(len(body).to_bytes(2, "little") + body)
    return b"".join(out)


# name, control, options, the inputs (very different sizes), partitions, chunk bytes
JOBS = [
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
    ("DUPO on the first of two keys", LF + "SORT(1,3,CHA,A,5,6,NUM,D) DUPO(1,3)", {},
     [text_lines(5000, 35), text_lines(700, 36)], 7, 8 << 10),
    ("DUPE on a field that is no key: one partition", LF + "SORT(1,3,CHA,D) DUPE(5,6)", {},
     [text_lines(3000, 37), text_lines(70, 38)], 7, 8 << 10),
    ("DUPI, INCL and OUTR", LF + 'INCL(5,6,NUM,GT,"300") SORT(1,3,CHA,A) DUPI(1,3)', {},
     [text_lines(3000, 15, key_letters="abcdefghij")], 7, 8 << 10),
    ("copy with INCL", LF + 'OMIT(1,1,CHA,EQ,"a")', {}, [text_lines(3000, 16), text_lines(30, 17)], 7, 8 << 10),
    ("header kept", LF + "BYPA(9,R) SORT(1,3,CHA,A)", {}, [b"HEADER-1\n" + text_lines(3000, 18), b"HEADER-2\n" + text_lines(9, 19)], 7, 8 << 10),
    ("crlf end mark in the last file", "SORT(1,3,CHA,A)", {"crlf": True},
     [text_lines(2000, 20, end=b"\r\n"), text_lines(2000, 21, end=b"\r\n") + b"abc half\x1a" + text_lines(500, 22, end=b"\r\n")], 7, 8 << 10),
    ("end mark in the first file", LF.replace("()", "(69,78,68)") + "SORT(1,3,CHA,A)", {},
     [text_lines(2000, 23) + b"ENDand more\n" + text_lines(2000, 24), text_lines(100, 25)], 7, 8 << 10),
    ("FE records", "FILE(FE) RECO(12) SORT(3,10,CHA,D)", {}, [fixed(3000, 26) + b"\x1a" + b"z" * 11 + fixed(50, 27)], 7, 4 << 10),
    ("VS records", "FILE(VS) SORT(1,2,CHA,A)", {}, [vs(4000, 28), vs(3, 29)], 7, 8 << 10),
]


@pytest.mark.parametrize("name,control,options,contents,partitions,chunk", JOBS, ids=[j[0] for j in JOBS])
def test_distributed_sort_writes_the_single_jobs_bytes(client, tmp_path, name, control, options, contents, partitions, chunk):
    inputs = []
    for i, data in enumerate(contents):
        path = tmp_path / f"input {i}.dat"
        path.write_bytes(data)
        inputs.append(str(path))
    want_count = brel32.sort(inputs, tmp_path / "single.out", control, **options)
    want = (tmp_path / "single.out").read_bytes()
    assert want_count > 0
    n = bd.sort_files(client, inputs, tmp_path / "dist.out", control, partitions, chunk_bytes=chunk, **options)
    assert (tmp_path / "dist.out").read_bytes() == want
    assert n == want_count
    leftovers = [p.name for p in tmp_path.iterdir() if p.name not in {"single.out", "dist.out"} and not p.name.startswith("input")]
    assert leftovers == []


def test_parts_joined_in_order_are_the_output(client, tmp_path):
    data = b"HEAD\n" + text_lines(4000, 30)
    (tmp_path / "in").write_bytes(data)
    ctl = LF + "BYPA(5,R) SORT(1,3,CHA,A)"
    brel32.sort(tmp_path / "in", tmp_path / "single", ctl)
    bd.sort_files(client, tmp_path / "in", tmp_path / "out", ctl, 5, join=False, chunk_bytes=8 << 10)
    parts = sorted(p for p in tmp_path.iterdir() if p.name.startswith("out."))
    assert len(parts) > 1
    assert b"".join(p.read_bytes() for p in parts) == (tmp_path / "single").read_bytes()


REFUSED = [
    LF + "SORT(1,3,CHA,A) LIMI(10)",
    LF + "SORT(1,3,CHA,A) ORIG(5)",
    LF + "SORT(1,3,CHA,A) APPE",
    LF + "SORT(1,3,CHA,A) ADDR",
    LF + "SORT(1,3,CHA,A) KEYO",
    LF + "SORT(1,3,CHA,A) OUTR(ARRN,1,3)",
    "FILE(RV) SORT(1,3,CHA,A)",
    "FILE(DB3) SORT(1,3,CHA,A)",
]


@pytest.mark.parametrize("control", REFUSED)
def test_jobs_that_need_one_job_are_refused(client, tmp_path, control):
    (tmp_path / "in").write_bytes(b"abc\n")
    with pytest.raises(bd.Unsupported):
        bd.sort_files(client, tmp_path / "in", tmp_path / "out", control)
    assert not (tmp_path / "out").exists()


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
    client.wait_for_workers(4)
