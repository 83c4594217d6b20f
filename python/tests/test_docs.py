# The Python examples of docs/python.md run as they stand, one after the other, in a
# folder that holds the sample data.
import re
import shutil
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_examples_of_the_package_documentation_run(tmp_path, monkeypatch, capsys):
    for f in (ROOT / "examples" / "data").iterdir():
        shutil.copy(f, tmp_path / f.name)
    monkeypatch.chdir(tmp_path)
    blocks = re.findall(r"```python\n(.*?)```", (ROOT / "docs" / "python.md").read_text(), re.S)
    assert blocks
    scope = {}
    for code in blocks:
        exec(compile(code, "docs/python.md", "exec"), scope)
    out = capsys.readouterr().out
    assert "records written" in out and "204 10" in out and "21402" in out
