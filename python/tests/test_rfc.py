# RFC files (FILE(RFC)): lines of delimited values whose quoted fields may hold the
# delimiter, line ends and doubled quotes. The records a job cuts and the order of its
# keys against fixed cases, and against Python's csv module over random files.
import csv
import functools
import io
import random

import pytest

import brel32
from brel32 import _records
from brel32._native import RecordType


def rfc_type(delim=0):
    rt = RecordType()
    rt.file_type = _records.RFC
    rt.end_byte = delim
    return rt


FRAMES = [
    # bytes of a file, the record ends, the code
    (b"a,b\nc,d\n", [4, 8], 0),
    (b'a,"b,c"\nd\n', [8, 10], 0),
    (b'a,"b\nc"\nd\n', [8, 10], 0),                   # a LF inside quotes goes on
    (b'a,"b\r\nc"\r\nd\r\n', [10, 13], 0),            # so does a CR LF
    (b'"x""\ny"\n""\n', [8, 11], 0),                   # a doubled quote keeps the quote open
    (b'a"b\nc\n', [4, 6], 0),                          # a quote inside a field is data
    (b'a,b"\nc\n', [5, 7], 0),
    (b',,\n\n', [3, 4], 0),                             # empty fields, an empty record
    (b'a,b', [3], 0),                                  # the last record without its line end
    (b'a\n"b,\nc', [2], 331),                          # a quote open at the end: a cut record
    (b'a\n"b""', [2], 331),
    (b'a\n"b"', [2, 5], 0),                            # a quote as the last byte closes
    (b'', [], 0),
]


@pytest.mark.parametrize("data,ends,code", FRAMES)
def test_records_end_at_line_ends_outside_quotes(data, ends, code):
    got, data_end, c = _records.record_ends(rfc_type(), data)
    assert (list(got), data_end, c) == (ends, None, code)


def test_the_delimiter_decides_where_a_quote_opens():
    data = b'a;"b\n";c"\n'
    assert list(_records.record_ends(rfc_type(ord(";")), data)[0]) == [10]
    assert list(_records.record_ends(rfc_type(), data)[0]) == [5, 10]   # with a comma the first quote is data
    rt = _records.record_type("FILE(RFC) DELI(59)")
    assert (rt.file_type, rt.end_byte) == (_records.RFC, ord(";"))


@pytest.mark.parametrize("control", ["FILE(RFC) RECO(10)", "FILE(RFC) FILE(TXT)", "FILE(RFC) DELI(BLANK)",
                                     "FILE(RFC) DELI(44,NOQUOTE)", "FILE(RFC) DELI(34)"])
def test_rfc_refuses_what_it_cannot_read(control):
    with pytest.raises(brel32.Error):
        brel32.check(control + " SORT(#1,CHA,A)")


SORTS = [
    # control, input, output
    ("SORT(#2,CHA,A)", b'1,"b,2"\n2,"b,1"\n3,a\n', b'3,a\n2,"b,1"\n1,"b,2"\n'),
    # the value without quotes: "a""" is a", after a and before ab
    ("SORT(#2,CHA,A)", b'1,ab\n2,"a"""\n3,a\n', b'3,a\n2,"a"""\n1,ab\n'),
    ("SORT(#2,CHA,D)", b'1,"x\r\ny"\r\n2,x\r\n3,"x\r\nz"\r\n', b'3,"x\r\nz"\r\n1,"x\r\ny"\r\n2,x\r\n'),
    # character positions count the value's bytes: the second of "" "b" is b
    ("SORT(SPAN(2.2,2),LEX,A)", b'1,"""c"\n2,"""b"\n3,ad\n', b'2,"""b"\n1,"""c"\n3,ad\n'),
    ("SORT(SPAN(2.2,2.2),LEX,A)", b'1,"xc,"\n2,"xb"\n3,xa\n', b'3,xa\n2,"xb"\n1,"xc,"\n'),
    # a span of several fields: the values joined by the delimiter
    ("SORT(SPAN(2),LEX,A)", b'1,a,"b"\n2,"a,a",c\n3,a\n', b'3,a\n2,"a,a",c\n1,a,"b"\n'),
    ("SORT(SPAN(2,2),DEC,D)", b'1,"5"\n2,"12"\n3,7\n', b'2,"12"\n3,7\n1,"5"\n'),
    # empty and missing fields are empty; the last record gets its line end
    ("SORT(#3,CHA,A)", b'1,x,b\n2,y,\n3\n4,z,a', b'2,y,\n3\n4,z,a\n1,x,b\n'),
    ("DELI(59) SORT(#2,CHA,A)", b'1;"b;1"\n2;"a;2"\n', b'2;"a;2"\n1;"b;1"\n'),
]


@pytest.mark.parametrize("control,data,expected", SORTS)
def test_keys_compare_values(tmp_path, control, data, expected):
    (tmp_path / "in.csv").write_bytes(data)
    brel32.sort(tmp_path / "in.csv", tmp_path / "out.csv", "FILE(RFC) " + control)
    assert (tmp_path / "out.csv").read_bytes() == expected


def test_a_quote_open_at_the_end_of_a_file_fails_the_job(tmp_path):
    (tmp_path / "in.csv").write_bytes(b'1,b\n2,"a\n3,c\n')
    with pytest.raises(brel32.Error) as e:
        brel32.sort(tmp_path / "in.csv", tmp_path / "out.csv", "FILE(RFC) SORT(#2,CHA,A)")
    assert e.value.code // 100 == _records.INPUT_ENDS_INSIDE_RECORD   # a job's code: 33100


def test_a_host_key_list_compares_values():
    with brel32.Keys("FILE(RFC) SORT(SPAN(2.2,2),LEX,A)") as k:
        assert k.compare(b'1,"""b"\n', b'2,"""c"\n') < 0
        assert k.compare(b'1,"xb""",z\n', b'2,xb"\n') == 0


# --- against Python's csv module ---
ALPHABET = "ab,\"\n ;\r\xe9"


def random_rows(rnd, n, width, alphabet=ALPHABET):
    def value():
        k = rnd.choice([0, 0, 1, 2, 3, 6])
        return "".join(rnd.choice(alphabet) for _ in range(k))
    return [[value() for _ in range(rnd.randrange(1, width + 1))] for _ in range(n)]


def row_bytes(row, end, quoting):
    s = io.StringIO(newline="")
    csv.writer(s, lineterminator=end, quoting=quoting).writerow(row)
    return s.getvalue().encode("latin-1")


# The keys of a parsed row as the engine's statement reads them: (value, descending).
def field(r, n):
    return r[n - 1] if len(r) >= n else ""


KEYS = [
    ("SORT(#2,CHA,A)", lambda r: [(field(r, 2), False)]),
    ("SORT(SPAN(2,2),LEX,D)", lambda r: [(field(r, 2), True)]),
    ("SORT(SPAN(1.2,1.3),LEX,A)", lambda r: [(",".join(r)[1:3], False)]),
    ("SORT(SPAN(2),LEX,A)", lambda r: [(",".join(r[1:]), False)]),
    ("SORT(SPAN(3.2,3),LEX,A,#1,CHA,D)", lambda r: [(field(r, 3)[1:], False), (field(r, 1), True)]),
]


def by_keys(key, rows):
    def order(i, j):
        for (a, down), (b, _) in zip(key(rows[i]), key(rows[j])):
            if a != b:
                return (1 if a > b else -1) * (-1 if down else 1)
        return i - j   # equal keys in input order
    return functools.cmp_to_key(order)


@pytest.mark.parametrize("seed", range(12))
def test_sorts_as_python_reads_csv(tmp_path, seed):
    rnd = random.Random(seed)
    end = rnd.choice(["\n", "\r\n"])
    quoting = rnd.choice([csv.QUOTE_MINIMAL, csv.QUOTE_ALL])
    # A lone CR outside quotes ends a row for Python and is data for the job; the
    # writer quotes a CR only where the line end has one.
    bare_cr = quoting == csv.QUOTE_MINIMAL and end == "\n"
    # The last seeds sort through work files and a merge, in the least memory.
    big = seed >= 10
    rows = random_rows(rnd, 6000 if big else 300, 4, ALPHABET.replace("\r", "") if bare_cr else ALPHABET)
    raw = [row_bytes(r, end, quoting) for r in rows]
    if seed % 2:   # the last record without its line end, which the job gives a LF
        raw[-1] = raw[-1][:-len(end)]
    data = b"".join(raw)
    parsed = list(csv.reader(io.StringIO(data.decode("latin-1"), newline="")))
    assert parsed == rows
    if seed % 2:
        raw[-1] += b"\n"
    (tmp_path / "in.csv").write_bytes(data)
    for control, key in KEYS:
        order = sorted(range(len(rows)), key=by_keys(key, parsed))
        memory = f"CORE(80) WORK({tmp_path}/) " if big else ""
        brel32.sort(tmp_path / "in.csv", tmp_path / "out.csv", memory + "FILE(RFC) " + control)
        got = (tmp_path / "out.csv").read_bytes()
        assert got == b"".join(raw[i] for i in order), control
