# What the distributed sort needs to know about a control text before any job runs:
# which statements it holds and where each one stands in the text. The library parses
# and checks the text itself; this reader only finds the statements, so that the
# distributed form can refuse some and give the chunk sorts and the partition merges
# the ones that belong to them. The keywords come from the library.
from __future__ import annotations

import ctypes
import functools
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

from ._native import lib


@functools.lru_cache(maxsize=1)
def keywords() -> Tuple[Tuple[str, int], ...]:
    """The statement keywords with the fewest letters that name them, in the library's
    order (the first that matches wins); longer words match on their first four letters."""
    d, least, out = lib.load(), ctypes.c_int32(0), []
    while True:
        kw = d.brel32_statement_keyword(len(out), ctypes.byref(least))
        if kw is None:
            return tuple(out)
        out.append((kw.decode("ascii"), least.value))


SEPARATORS = b" ,+\t\r\n"


def keyword(word: bytes) -> Optional[str]:
    w = word.upper()[:4].decode("latin-1")
    for kw, least in keywords():
        if len(word) >= least and kw.startswith(w) and len(w) >= least:
            return kw
    return None


@dataclass
class Statement:
    name: str            # the keyword, in full
    start: int           # byte offsets of the statement in the text
    end: int
    operands: List[bytes] = field(default_factory=list)


def _words(text: bytes, at: int, end: int, quote: int) -> List[bytes]:
    """The operand words of text[at:end]: separators and parentheses split them, a
    quoted word is one word (with its quotes), a bracketed comment is skipped."""
    out, i = [], at
    while i < end:
        c = text[i]
        if c in SEPARATORS or c in b"()":
            i += 1
        elif c == ord("["):
            j = text.find(b"]", i + 1, end)
            i = end if j < 0 else j + 1
        elif c == quote:
            j = text.find(bytes([quote]), i + 1, end)
            j = end if j < 0 else j + 1
            out.append(text[i:j])
            i = j
        else:
            j = i
            while j < end and text[j] not in SEPARATORS and text[j] not in b"()[" and text[j] != quote:
                j += 1
            out.append(text[i:j])
            i = j
    return out


def statements(text: bytes) -> List[Statement]:
    """The statements of a control text, each with the span it covers: its keyword and,
    when one follows after blanks or commas only, its parenthesized operands."""
    out: List[Statement] = []
    quote = ord('"')
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == 26:   # ends the statements
            break
        if c in SEPARATORS or c in b"()":
            i += 1
            continue
        if c == ord("["):
            j = text.find(b"]", i + 1)
            i = n if j < 0 else j + 1
            continue
        if c == quote:
            j = text.find(bytes([quote]), i + 1)
            i = n if j < 0 else j + 1
            continue
        j = i
        while j < n and text[j] not in SEPARATORS and text[j] not in b"()[" and text[j] != quote:
            j += 1
        word = text[i:j]
        name = keyword(word)
        k = j
        while k < n and text[k] in b" ,":
            k += 1
        if name is None:
            out.append(Statement("?" + word.decode("latin-1"), i, j))
            i = j
            continue
        end = j
        if k < n and text[k] == ord("("):   # the operands up to the matching parenthesis
            depth, m = 0, k
            while m < n:
                ch = text[m]
                if ch == quote:
                    q = text.find(bytes([quote]), m + 1)
                    m = n if q < 0 else q + 1
                    continue
                if ch == ord("("):
                    depth += 1
                elif ch == ord(")"):
                    depth -= 1
                    if depth == 0:
                        m += 1
                        break
                m += 1
            end = m
        st = Statement(name, i, end, _words(text, j, end, quote))
        out.append(st)
        if name == "APOS":
            quote = ord("'")
        i = end
    return out


def without(text: bytes, sts: List[Statement], names: set) -> bytes:
    """The text with the statements of those names cut out."""
    out, at = [], 0
    for st in sts:
        if st.name in names:
            out.append(text[at:st.start])
            out.append(b" ")
            at = st.end
    out.append(text[at:])
    return b"".join(out)


def number(word: bytes) -> int:
    digits = b""
    for ch in word:
        if 48 <= ch <= 57:
            digits += bytes([ch])
        else:
            break
    return int(digits) if digits else 0
