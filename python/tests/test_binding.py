# The package against the library: batch jobs as a user writes them, errors with their
# codes and words, record-at-a-time runs and key comparisons against a job's order.
import random
import threading

import pytest

import brel32

LF = "FILE(GP,(10),()) "


def lines(n, seed=1, width=6):
    rnd = random.Random(seed)
    return [("".join(rnd.choice("abcAB ") for _ in range(width)) + f" {rnd.randrange(100):3d}").encode() for _ in range(n)]


SORTS = [
    # control, options, line end, key of a record (stable sort = the job's order)
    (LF + "SORT(1,3,CHA,A)", {}, b"\n", lambda r: r[:3]),
    ("SORT(1,3,CHA,A)", {"crlf": True}, b"\r\n", lambda r: r[:3]),
    (LF + "SORT(8,3,NUM,D,1,2,CHA,A)", {}, b"\n", lambda r: (-int(r[7:10]), r[:2])),
    (LF + 'INCL(1,1,CHA,EQ,"a") SORT(2,5,CHA,A)', {}, b"\n", lambda r: r[1:6]),
]


@pytest.mark.parametrize("control,options,end,key", SORTS)
def test_sort_writes_what_a_stable_sort_gives(tmp_path, control, options, end, key):
    recs = lines(500)
    (tmp_path / "in one.txt").write_bytes(b"".join(r + end for r in recs[:200]))
    (tmp_path / "in,two.txt").write_bytes(b"".join(r + end for r in recs[200:]))
    keep = [r for r in recs if "INCL" not in control or r[:1] == b"a"]
    n = brel32.sort([tmp_path / "in one.txt", str(tmp_path / "in,two.txt")], tmp_path / "out.txt", control, **options)
    assert n == len(keep)
    assert (tmp_path / "out.txt").read_bytes() == b"".join(r + end for r in sorted(keep, key=key))


@pytest.mark.skipif(not hasattr(brel32.lib.load(), "brel32_set_default_file"),
                    reason="the library has no default record type setting")
def test_lines_end_in_lf_by_default(tmp_path):
    (tmp_path / "in").write_bytes(b"b\na\r\nc\n")
    assert brel32.sort(tmp_path / "in", tmp_path / "out", "SORT(1,1,CHA,A)") == 3
    assert (tmp_path / "out").read_bytes() == b"a\r\nb\nc\n"


FAILURES = [
    # control, input present, code, words in the message, with a path, with an offset
    ("SORT(1,3,CHA,A)", False, 21402, "cannot be opened", True, False),
    (LF + "SORT(1,3,XYZ,A)", True, 20400, "field type", False, True),   # batch codes carry errno
    (LF + "INCL(1,1,CHA,EQ,\"a\") OMIT(1,1,CHA,EQ,\"b\")", True, 10306, "", False, False),
]


@pytest.mark.parametrize("control,present,code,words,with_path,with_offset", FAILURES)
def test_failures_raise_error_with_code_and_words(tmp_path, control, present, code, words, with_path, with_offset):
    if present:
        (tmp_path / "in").write_bytes(b"x\n")
    (tmp_path / "out").write_bytes(b"kept")
    with pytest.raises(brel32.Error) as e:
        brel32.sort(tmp_path / "in", tmp_path / "out", control)
    err = e.value
    assert err.code == code
    assert err.words and err.words == brel32.result_text(code)
    assert words in str(err) and str(code) in str(err)
    assert (str(tmp_path / "in") in err.path) == with_path
    assert (err.offset is not None) == with_offset
    assert (tmp_path / "out").read_bytes() == b"kept"   # a failed job leaves the output as it was


def test_check_and_result_text():
    brel32.check(LF + "SORT(1,10,CHA,A)")
    with pytest.raises(brel32.Error) as e:
        brel32.check("SORT(1,10,CHA,A) BOGUS")
    assert e.value.code == 201 and e.value.offset == len("SORT(1,10,CHA,A) ")
    assert brel32.result_text(21402).startswith(brel32.result_text(214))
    assert brel32.result_text(987654) == ""
    assert brel32.version().count(".") == 2


@pytest.mark.parametrize("name", ['say "hi".txt', ""])
def test_names_the_library_cannot_take_are_refused(tmp_path, name):
    with pytest.raises(ValueError):
        brel32.sort([str(tmp_path / "in"), name] if name else [], tmp_path / "out", "")


RUNS = [
    # control, records, expected order
    ("SORT(1,4,CHA,A)", [b"pear", b"fig ", b"kiwi", b"fig "], [b"fig ", b"fig ", b"kiwi", b"pear"]),
    ("SORT(1,4,CHA,D) DUPO(1,4)", [b"pear", b"fig ", b"kiwi", b"fig "], [b"pear", b"kiwi", b"fig "]),
    ("SORT(1,1,CHA,A)", [b"b" * 3000, b"a" * 70000, b"c"], [b"a" * 70000, b"b" * 3000, b"c"]),   # longer than the buffer
    ("", [b"3", b"1", b"2"], [b"3", b"1", b"2"]),
]


@pytest.mark.parametrize("control,records,want", RUNS)
def test_sorter_gives_records_back_in_order(control, records, want):
    with brel32.Sorter(control) as s:
        s.release_all(records)
        assert list(s) == want
        assert list(s) == []


def test_sorter_many_records_through_work_files(tmp_path):
    recs = lines(30000, seed=5, width=30)
    with brel32.Sorter(f'SORT(1,30,CHA,A) CORE(200) WORK("{tmp_path}/")') as s:
        s.release_all(recs)
        assert list(s) == sorted(recs)
    assert list(tmp_path.iterdir()) == []


def test_sorter_belongs_to_its_thread(tmp_path):
    with brel32.Sorter("SORT(1,1,CHA,A)") as s:
        s.release(b"b")
        with pytest.raises(RuntimeError):
            brel32.Sorter("SORT(1,1,CHA,A)")   # one run per thread
        with pytest.raises(RuntimeError):
            brel32.sort(tmp_path / "x", tmp_path / "y", "")   # a batch job would end the run
        errors = []

        def other():
            try:
                s.release(b"a")
            except RuntimeError as e:
                errors.append(e)
            # Another thread has runs and jobs of its own meanwhile.
            with brel32.Sorter("SORT(1,1,CHA,D)") as t:
                t.release_all([b"x", b"z", b"y"])
                errors.append(list(t))

        th = threading.Thread(target=other)
        th.start()
        th.join()
        assert isinstance(errors[0], RuntimeError) and errors[1] == [b"z", b"y", b"x"]
        s.release(b"a")
        assert list(s) == [b"a", b"b"]
    with pytest.raises(RuntimeError):
        s.release(b"c")   # the run has ended


def test_sorter_statement_error():
    with pytest.raises(brel32.Error) as e:
        brel32.Sorter("SORT(1,1,CHA,A) RECO(10)")
    assert e.value.code == 10809
    with brel32.Sorter("SORT(1,1,CHA,A)") as s:   # the failed start left no run behind
        s.release(b"z")
        assert list(s) == [b"z"]


KEYS = [
    (LF + "SORT(8,3,NUM,D,1,2,ALP,A)", b"\n"),
    ("SORT(1,6,CHA,D)", b"\r\n"),
    (LF + "DELI(32) SORT(#2,NUM,A,#1,CHA,A)", b"\n"),
]


@pytest.mark.parametrize("control,end", KEYS)
def test_keys_compare_agrees_with_the_order_a_job_writes(tmp_path, control, end):
    recs = [r + end for r in lines(400, seed=9)]
    (tmp_path / "in").write_bytes(b"".join(recs))
    brel32.sort(tmp_path / "in", tmp_path / "out", control, crlf=end == b"\r\n")
    out = (tmp_path / "out").read_bytes().split(end)[:-1]
    out = [r + end for r in out]
    k = brel32.Keys(control, crlf=end == b"\r\n")
    assert all(k.compare(a, b) <= 0 for a, b in zip(out, out[1:]))
    # Positions of equal keys keep their input order in the job's output.
    for a, b in zip(out, out[1:]):
        if k.compare(a, b) == 0:
            assert recs.index(a) <= recs.index(b) or a == b
    assert sorted(recs, key=__import__("functools").cmp_to_key(k.compare)) == out


def test_keys_error():
    with pytest.raises(brel32.Error) as e:
        brel32.Keys("SORT(1,4,ALT,A)")
    assert e.value.code == 242


ARGUMENT_ERRORS = [
    # call, the word the TypeError names
    (lambda t: brel32.sort(t / "in", t / "out", 5), "control"),
    (lambda t: brel32.sort(42, t / "out", ""), "inputs"),
    (lambda t: brel32.sort([t / "in", 3.5], t / "out", ""), "inputs"),
    (lambda t: brel32.sort(t / "in", None, ""), "output"),
    (lambda t: brel32.sort(t / "in", t / "out", "", threads="4"), "threads"),
    (lambda t: brel32.sort(t / "in", t / "out", "", crlf="yes"), "crlf"),
    (lambda t: brel32.check(["SORT(1,1,CHA,A)"]), "control"),
    (lambda t: brel32.Keys(b"SORT(1,1,CHA,A)").compare(b"a", 1), "b"),
    (lambda t: brel32.Keys(b"SORT(1,1,CHA,A)").compare(None, b"a"), "a"),
    (lambda t: brel32.Sorter(7), "control"),
    (lambda t: brel32.result_text("214"), "code"),
    (lambda t: brel32.quote_names(7), "names"),
]


@pytest.mark.parametrize("call,argument", ARGUMENT_ERRORS)
def test_wrong_argument_types_are_refused_in_words(tmp_path, call, argument):
    (tmp_path / "in").write_bytes(b"b\na\n")
    with pytest.raises(TypeError) as e:
        call(tmp_path)
    assert str(e.value).startswith(argument), str(e.value)
    assert not (tmp_path / "out").exists()


def test_a_release_of_the_wrong_type_names_the_record():
    with brel32.Sorter("SORT(1,1,CHA,A)") as s:
        with pytest.raises(TypeError, match="^record"):
            s.release(12)
        s.release(b"b")
        assert list(s) == [b"b"]   # the refused call changed nothing


def test_str_where_bytes_are_taken_is_its_utf8_and_none_is_no_statements(tmp_path):
    (tmp_path / "in").write_bytes("é 2\na 1\n".encode())
    assert brel32.sort(tmp_path / "in", tmp_path / "copy", None) == 2
    assert (tmp_path / "copy").read_bytes() == (tmp_path / "in").read_bytes()
    k = brel32.Keys(bytearray(LF.encode() + b"SORT(1,2,CHA,A)"))
    assert k.compare("é\n", "é\n".encode()) == 0
    assert k.compare("é\n", b"\xc3\xa8\n") == 1   # é is C3 A9, è C3 A8
    assert k.compare(memoryview(b"a\n"), "b\n") == -1
    assert brel32.Keys(None).compare(b"x", b"y") == 0   # no keys: every record equal
    with brel32.Sorter(None) as s:
        s.release_all(["b", b"a", bytearray(b"c")])
        assert list(s) == [b"b", b"a", b"c"]


def test_a_closed_keys_or_sorter_raises():
    k = brel32.Keys("SORT(1,1,CHA,A)")
    k.close()
    k.close()   # a second close does nothing
    with pytest.raises(RuntimeError, match="closed"):
        k.compare(b"a", b"b")
    with brel32.Keys("SORT(1,1,CHA,A)") as k2:
        assert k2.compare(b"a", b"b") == -1
    with pytest.raises(RuntimeError, match="closed"):
        k2.compare(b"a", b"b")
    s = brel32.Sorter("SORT(1,1,CHA,A)")
    s.release(b"x")
    s.close()
    for use in (lambda: s.release(b"y"), lambda: list(s)):
        with pytest.raises(RuntimeError, match="closed"):
            use()
    with brel32.Sorter("") as t:   # the closed one left no run behind
        t.release(b"z")
        assert list(t) == [b"z"]


# --- the statements and records as the library reads them ---------------------------

def test_keywords_name_the_statements_the_parse_takes():
    from brel32 import _statements as cs
    names = [kw for kw, _ in cs.keywords()]
    assert len(names) == 33 and names[0] == "ADDR" and "SUM" in names
    rnd = random.Random(3)
    known = 0
    for _ in range(1500):
        word = "".join(rnd.choice("ADRBYPCOELFINKMGTUSWQVHaeiorsu") for _ in range(rnd.randrange(1, 6)))
        if rnd.randrange(3) == 0:
            kw = rnd.choice(names)
            word = kw[:rnd.randrange(1, len(kw) + 1)] + rnd.choice(["", "x"])
        try:
            brel32.check(word)
            code = 0
        except brel32.Error as e:
            code = e.code
        assert (cs.keyword(word.encode()) is None) == (code == 201), word
        known += code != 201
    assert known > 200


def _random_file(rnd, kind):
    """A control text of a record type the distributed sort reads, and bytes that are
    mostly records of it, now and then cut or ended by a marker."""
    abc = b"ab\r\n\x1a\0"
    noise = bytes(rnd.choice(abc) for _ in range(rnd.randrange(9) if rnd.randrange(3) == 0 else 0))
    if kind in ("FIX", "PRE"):
        n = rnd.randrange(1, 7)
        return f"FILE({kind},{n})", bytes(rnd.choice(abc) for _ in range(rnd.randrange(120)))
    if kind == "FE":
        n, end = rnd.randrange(1, 7), rnd.choice(b"\x1ab")
        recs = [bytes([end if rnd.randrange(12) == 0 else 97]) + bytes(rnd.choice(abc) for _ in range(n - 1))
                for _ in range(rnd.randrange(40))]
        return f"FILE(FE,{end}) RECO({n})", b"".join(recs) + noise
    if kind == "TXT":
        return "FILE(TXT)", bytes(rnd.choice(b"aaab\r\n\r\n" if rnd.randrange(4) else abc) for _ in range(rnd.randrange(150)))
    if kind == "GP":
        term = bytes(rnd.choice(b"ab\n") for _ in range(rnd.randrange(1, 4)))
        end = bytes(rnd.choice(b"ab\n") for _ in range(rnd.randrange(3)))
        lists = ",".join("(" + ",".join(str(b) for b in x) + ")" for x in (term, end))
        return f"FILE(GP,{lists})", bytes(rnd.choice(b"aaabbb\n\n\r") for _ in range(rnd.randrange(150)))
    recs = []   # VS
    for _ in range(rnd.randrange(40)):
        body = bytes(rnd.choice(abc) for _ in range(rnd.randrange(6)))
        recs.append(len(body).to_bytes(2, "little") + body)
    return "FILE(VS)", b"".join(recs) + noise


def test_record_ends_are_the_records_a_copy_job_reads(tmp_path):
    import io
    from brel32 import _records as cr
    rnd = random.Random(11)
    seen = {"records": 0, "marked": 0, "cut": 0}
    for i in range(600):
        control, data = _random_file(rnd, ["FIX", "PRE", "FE", "TXT", "GP", "VS"][i % 6])
        (tmp_path / "in").write_bytes(data)
        rt = cr.record_type(control)
        ends, data_end, code = cr.record_ends(rt, data)
        # Block by block, from small blocks that grow where a record is longer.
        walk = cr.Walk(rt, io.BytesIO(data), 0, len(data), block=rnd.randrange(1, 9))
        assert [b + e for b, es in walk for e in es] == list(ends), control
        assert (walk.data_end, walk.code) == (data_end, code)
        try:
            count = brel32.sort(tmp_path / "in", tmp_path / "out", control)
        except brel32.Error as e:
            assert code == 331 and e.code // 100 == 331, (control, data, e)
            seen["cut"] += 1
            continue
        assert code == 0 and count == len(ends), (control, data)
        seen["records"] += count
        seen["marked"] += data_end is not None
    assert seen["records"] > 3000 and seen["marked"] > 30 and seen["cut"] > 30, seen


PLACES = [
    # text, the word where the parse stops ("" at the end of the text)
    ("SORT(1,10,XYZ,A)", "XYZ"),
    ("SORT(1,3,CHA,A) BOGUS", "BOGUS"),
    (LF + "SORT(1,3,CHA,A) OUTR(1,5,XXXX,12)", "XXXX"),
    ("SORT(1,3,CHA,", ""),
]


@pytest.mark.parametrize("text,word", PLACES)
def test_errors_of_statements_give_the_place_of_the_word(tmp_path, text, word):
    from brel32 import _records as cr
    import brel32.dask as bd
    (tmp_path / "in").write_bytes(b"x\n")
    want = (text.rindex(word), len(word)) if word else (len(text), 0)
    calls = [
        lambda: brel32.check(text),
        lambda: brel32.check(text, crlf=True),
        lambda: brel32.sort(tmp_path / "in", tmp_path / "out", text),
        lambda: brel32.sort(tmp_path / "in", tmp_path / "out", text, crlf=True, threads=2),
        lambda: brel32.Keys(text),
        lambda: brel32.Keys(text, crlf=True),
        lambda: brel32.Sorter(text),
        lambda: cr.record_type(text),
        lambda: bd.plan(text, crlf=True),
    ]
    for call in calls:
        with pytest.raises(brel32.Error) as e:
            call()
        assert (e.value.offset, e.value.length) == want, e.value
        assert f"at byte {want[0]} " in str(e.value)
