# The distributed sort on a cluster run as one is run: a scheduler and two worker
# processes started with the command-line programs of the installed Dask, on the
# loopback address, sharing a directory. A worker killed while its tasks run changes
# nothing in the output, and nothing of the job is left in any directory.
import os
import random
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed", reason="python3-distributed is a test dependency")

import brel32
import brel32.dask as bd

LF = "FILE(GP,(10),()) "
PACKAGE = str(Path(__file__).resolve().parents[1])


def text_lines(n, seed):
    rnd = random.Random(seed)
    return b"".join(f"{rnd.choice('abcdef')}{rnd.randrange(100):02d} {rnd.randrange(10**6):6d} {i:07d} {'x' * rnd.randrange(40)}\n"
                    .encode() for i in range(n))


def wait_for(what, test, seconds=60.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return
        time.sleep(0.05)
    raise TimeoutError(what)


@pytest.fixture
def cluster(tmp_path):
    """A scheduler and two workers, each a process of its own (no nanny that would start
    a killed one again), with their temporary folders under the test's."""
    env = dict(os.environ, PYTHONPATH=PACKAGE, PYTHONDONTWRITEBYTECODE="1")
    env["BREL32_LIBRARY"] = os.environ.get("BREL32_LIBRARY", "")
    sched_file = tmp_path / "scheduler.json"
    logs = tmp_path / "logs"
    logs.mkdir()
    procs = []

    def start(name, args, tmp):
        tmp.mkdir()
        log = open(logs / f"{name}.log", "wb")
        procs.append(subprocess.Popen([sys.executable, "-m"] + args, env=dict(env, TMPDIR=str(tmp)),
                                      stdout=log, stderr=subprocess.STDOUT, cwd=tmp))
        log.close()

    start("scheduler", ["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                        "--scheduler-file", str(sched_file)], tmp_path / "scheduler-tmp")
    wait_for("the scheduler's file", sched_file.exists)
    temps = []
    for i in range(2):
        temps.append(tmp_path / f"worker{i}-tmp")
        (tmp_path / f"worker{i}-space").mkdir()
        start(f"worker{i}", ["distributed.cli.dask_worker", "--scheduler-file", str(sched_file), "--host", "127.0.0.1",
                             "--nthreads", "2", "--no-nanny", "--no-dashboard", "--name", f"w{i}",
                             "--local-directory", str(tmp_path / f"worker{i}-space")], temps[-1])
    client = distributed.Client(scheduler_file=str(sched_file), timeout=60)
    try:
        client.wait_for_workers(2, timeout=60)
        yield client, temps
    finally:
        client.close()
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
        for p in procs:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def test_a_worker_process_killed_in_the_middle_of_a_sort(cluster, tmp_path):
    client, temps = cluster
    shared = tmp_path / "shared"
    shared.mkdir()
    work = shared / "work"
    work.mkdir()
    (work / "notes.txt").write_bytes(b"the user's own file\n")
    inputs = []
    for i in range(3):
        p = shared / f"in {i}.txt"
        p.write_bytes(text_lines(50000, 60 + i))
        inputs.append(str(p))
    ctl = LF + "SORT(1,3,CHA,A,5,6,NUM,D) SUM(5,6,NUM) OUTR(1,3,\" \",5,6,\" \",ARRN,\"&H0A\")"
    want = brel32.sort(inputs, shared / "single.txt", ctl)
    pids = client.run(os.getpid)
    assert len(pids) == 2 and os.getpid() not in pids.values()   # the workers are processes of their own
    box = {}

    def run():
        try:
            box["n"] = bd.sort_files(client, inputs, shared / "out.txt", ctl, 4, chunk_bytes=48 << 10, work_dir=str(work))
        except BaseException as e:   # noqa: BLE001 - handed to the test thread
            box["error"] = e

    th = threading.Thread(target=run)
    th.start()
    killed = None
    end = time.monotonic() + 60
    while killed is None and time.monotonic() < end and th.is_alive():
        busy = [w for w, keys in client.processing().items() if keys]
        if busy:
            killed = busy[0]
            os.kill(pids[killed], signal.SIGKILL)
        time.sleep(0.01)
    th.join()
    assert killed is not None, "no task was seen running"
    assert "error" not in box, box.get("error")
    assert box["n"] == want
    assert (shared / "out.txt").read_bytes() == (shared / "single.txt").read_bytes()
    assert len(client.nthreads()) == 1   # the killed worker stays dead
    # Nothing of the job is left: not in the shared directory, nor in work_dir, nor in
    # the temporary folders of the workers, the killed one's included.
    assert sorted(os.listdir(shared)) == sorted(["in 0.txt", "in 1.txt", "in 2.txt", "single.txt", "out.txt", "work"])
    assert os.listdir(work) == ["notes.txt"]
    for t in temps:
        assert os.listdir(t) == [], t
