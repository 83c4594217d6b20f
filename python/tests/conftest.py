# Runs the tests against the package of this tree and the library that BREL32_LIBRARY
# names (the build tree's, set by the test command).
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
if not os.environ.get("BREL32_LIBRARY"):
    built = Path(__file__).resolve().parents[2] / "build" / "libbrel32.so"
    if built.exists():
        os.environ["BREL32_LIBRARY"] = str(built)
