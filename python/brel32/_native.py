# Loading the shared library and declaring the C functions the package calls. The
# library is looked for next to the package, then at $BREL32_LIBRARY, then on the
# loader's path.
from __future__ import annotations

import ctypes
import os
from pathlib import Path

_here = Path(__file__).resolve().parent


class RecordType(ctypes.Structure):
    """brel32_record_type: how the records of a file are cut."""
    _fields_ = [("file_type", ctypes.c_int32), ("record_length", ctypes.c_int32), ("end_byte", ctypes.c_int32),
                ("length_width", ctypes.c_int32), ("terminator_length", ctypes.c_int32),
                ("terminator", ctypes.c_uint8 * 16), ("end_length", ctypes.c_int32), ("end_data", ctypes.c_uint8 * 16)]


class _Lib:
    def __init__(self) -> None:
        self._dll: ctypes.CDLL | None = None

    def _candidates(self) -> list[str]:
        found = sorted(_here.glob("libbrel32.so*"))
        names = [str(p) for p in found]
        env = os.environ.get("BREL32_LIBRARY")
        if env:
            names.append(env)
        names += ["libbrel32.so.1", "libbrel32.so"]
        return names

    def load(self) -> ctypes.CDLL:
        if self._dll is not None:
            return self._dll
        errors = []
        for name in self._candidates():
            try:
                dll = ctypes.CDLL(name)
            except OSError as e:
                errors.append(f"{name}: {e}")
                continue
            _declare(dll)
            self._dll = dll
            return dll
        raise OSError("the brel32 library was not found (set BREL32_LIBRARY to its path): " + "; ".join(errors))


def _declare(d: ctypes.CDLL) -> None:
    i32, u32, p = ctypes.c_int32, ctypes.c_uint32, ctypes.c_void_p
    pi32 = ctypes.POINTER(i32)
    d.S_2MAINS.argtypes = [p, ctypes.c_char_p, i32, ctypes.c_char_p, i32, ctypes.c_char_p, i32, pi32, pi32]
    d.S_2MAINS.restype = u32
    d.S_1RAAT.argtypes = [i32, p, pi32, pi32]
    d.S_1RAAT.restype = None
    d.brel32_raat_return.argtypes = [p, i32, pi32, pi32]
    d.brel32_raat_return.restype = None
    d.brel32_check_statements.argtypes = [ctypes.c_char_p, i32]
    d.brel32_check_statements.restype = i32
    d.brel32_last_path.argtypes = []
    d.brel32_last_path.restype = ctypes.c_char_p
    d.brel32_result_text.argtypes = [u32]
    d.brel32_result_text.restype = ctypes.c_char_p
    d.brel32_error_offset.argtypes = [pi32]
    d.brel32_error_offset.restype = i32
    d.brel32_version.argtypes = []
    d.brel32_version.restype = ctypes.c_char_p
    d.brel32_keys_new.argtypes = [ctypes.c_char_p, i32, ctypes.POINTER(u32)]
    d.brel32_keys_new.restype = p
    d.brel32_keys_compare.argtypes = [p, ctypes.c_char_p, i32, ctypes.c_char_p, i32]
    d.brel32_keys_compare.restype = ctypes.c_int
    d.brel32_keys_free.argtypes = [p]
    d.brel32_keys_free.restype = None
    d.brel32_statement_keyword.argtypes = [i32, pi32]
    d.brel32_statement_keyword.restype = ctypes.c_char_p
    d.brel32_record_type_of.argtypes = [ctypes.c_char_p, i32, ctypes.POINTER(RecordType)]
    d.brel32_record_type_of.restype = i32
    d.brel32_record_ends.argtypes = [ctypes.POINTER(RecordType), p, i32, i32, pi32, i32, pi32, pi32]
    d.brel32_record_ends.restype = i32
    d.brel32_record_seek.argtypes = [ctypes.POINTER(RecordType), pi32, pi32, pi32]
    d.brel32_record_seek.restype = i32
    d.brel32_cancel.argtypes = []
    d.brel32_cancel.restype = None
    d.brel32_set_record_numbers.argtypes = [p, u32]
    d.brel32_set_record_numbers.restype = i32
    if hasattr(d, "brel32_set_default_file"):
        d.brel32_set_default_file.argtypes = [ctypes.c_char_p, i32]
        d.brel32_set_default_file.restype = i32
        # The package reads lines ending in LF unless a job says otherwise, as the tool does.
        lf = b"FILE(GP,(10),())"
        d.brel32_set_default_file(lf, len(lf))


lib = _Lib()
