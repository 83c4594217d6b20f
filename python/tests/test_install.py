# The package installs offline into a virtual environment that sees Debian's packages,
# and works there from outside the repository.
import os
import shutil
import subprocess
import sys
from pathlib import Path


def test_offline_install_into_a_venv(tmp_path):
    src = tmp_path / "src"
    shutil.copytree(Path(__file__).resolve().parents[1], src, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "-q", "--no-build-isolation", "--no-index", str(src)],
                         capture_output=True, text=True)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    (tmp_path / "in.txt").write_bytes(b"b 2\na 1\n")
    code = ("import brel32; n = brel32.sort('in.txt', 'out.txt', 'FILE(GP,(10),()) SORT(1,1,CHA,A)'); "
            "print(n, open('out.txt').read().split(), brel32.__file__)")
    env = dict(os.environ, PYTHONPATH="")
    run = subprocess.run([str(venv / "bin" / "python"), "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("2 ['a', '1', 'b', '2'] " + str(venv))
