// Fills of memory from the input files: list order, records cut by the end of a data
// area, full memory and a full pointer area, limits, the header skip, and the codes of
// the input steps under real failures and injected ones.
#include "io_fixture.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "io/file_types.h"

namespace {
using recs = std::vector<std::string>;

// Two digits are written for each number, the tens as i / 10, so the range must stay within 0 to
// 99: lines(9, 10) gives "l09\r\nl10\r\n". The fixed 5 bytes are what split5 and the area sizes
// below count on.
std::string lines(int from, int to) {   // "l01\r\n" ... numbered lines of 5 bytes
    std::string s;
    for (int i = from; i <= to; ++i) s += "l" + std::string(1, char('0' + i / 10)) + char('0' + i % 10) + "\r\n";
    return s;
}
// Cuts at every fifth byte without looking at line ends, and drops a tail shorter than 5 bytes. It
// therefore suits only text made by lines().
recs split5(const std::string& s) {
    recs r;
    for (std::size_t i = 0; i + 5 <= s.size(); i += 5) r.push_back(s.substr(i, 5));
    return r;
}

// The tests work on the global job state gv. The base class resets it before each test and checks
// afterwards that no descriptor was left open.
struct Fill : iot::env {};

TEST_F(Fill, FilesInListOrderWithEmptyFilesBetween) {
    memory(4, 64);
    inputs({lines(1, 3), "", lines(4, 5) + "end", lines(6, 6)});
    std::vector<std::uint32_t> seqs;
    // The unterminated last line of a file is a record of its own, given its line end.
    recs want = split5(lines(1, 5));
    want.push_back("end\r\n");
    want.push_back("l06\r\n");
    EXPECT_EQ(read_all(&seqs), want);
    // Numbers start at 1 and run on across files: five lines, "end" and l06 make seven, and the
    // empty file uses up none.
    EXPECT_EQ(seqs, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(gv.in_fd, 0);
    EXPECT_EQ(gv.input_done, 1);
}

TEST_F(Fill, QuotedNamesAndComments) {
    memory(2, 64);
    // The name holds a blank and a comma, either of which would split it in the list if it stood
    // there without quotes.
    t::write_file(dir / "a b,c", lines(1, 1));
    t::write_file(dir / "d", lines(2, 2));
    names = "\"" + dir / "a b,c" + "\" [a comment] + " + dir / "d";
    // gv only points into names, so the string must stay unchanged until the input has been read.
    gv.in_names = reinterpret_cast<const std::uint8_t*>(names.data());
    gv.in_names_len = std::int32_t(names.size());
    EXPECT_EQ(read_all(), split5(lines(1, 2)));
}

// Areas of 17 bytes hold three 5-byte lines; the fourth is cut, read again whole at
// the start of the next area, and no record spans two areas.
TEST_F(Fill, RecordCutByTheAreaEndIsReadAgainWhole) {
    // 17 = 3 * 5 + 2, so each area has two bytes of a fourth line left over. Three areas give nine
    // records a fill, and twenty lines need fills of 9, 9 and 2.
    memory(3, 17);
    inputs({lines(1, 20)});
    recs all;
    int fills = 0;
    // The loop is written out instead of calling read_all because the element addresses have to be
    // checked after each fill, while they still point at that fill's records.
    do {
        s_fill_memory();
        ASSERT_EQ(gv.err_flag, 0);
        ++fills;
        for (std::uint32_t i = 0; i < gv.num_elems; ++i) {
            const auto& e = gv.ptr_area[i];
            bool inside = false;
            // last_data_area is the index of the last area, not a count, hence the <=. A record
            // passes only if its first and last byte lie in the same area.
            for (std::uint32_t a = 0; a <= gv.last_data_area; ++a)
                inside |= e.addr >= gv.data_areas[a] && e.addr + elem_len(e) <= gv.data_areas[a] + 17;
            EXPECT_TRUE(inside);
        }
        // records() copies the bytes into strings, which is needed because the next fill uses the
        // same areas again.
        for (auto& r : records()) all.push_back(r);
    } while (!gv.input_done);
    EXPECT_EQ(all, split5(lines(1, 20)));
    EXPECT_GE(fills, 3);   // nine records per fill
}

TEST_F(Fill, PointerAreaFillsBeforeTheDataAreas) {
    // An area of 64 bytes would take twelve lines, but there are only four pointer elements, so
    // the elements run out first.
    memory(2, 64, 4);
    inputs({lines(1, 10), lines(11, 12)});
    s_fill_memory();
    EXPECT_EQ(records(), split5(lines(1, 4)));
    EXPECT_EQ(gv.in.full, 1);
    // The next fill has to go on at l05, with nothing lost or repeated, and then cross into the
    // second file.
    EXPECT_EQ(read_all(), split5(lines(5, 12)));
}

TEST_F(Fill, LimitOverTwoFiles) {
    memory(2, 64);
    inputs({lines(1, 6), lines(7, 12)});
    gv.stmt_flags[flag::limit] = 1;
    // Record 10 is the fourth line of the second file, so the limit counts over the whole list and
    // not per file.
    gv.last_rec = 10;
    EXPECT_EQ(read_all(), split5(lines(1, 10)));
    // The file is closed although l11 and l12 were not delivered.
    EXPECT_EQ(gv.in_fd, 0);
}

TEST_F(Fill, HeaderSkippedInEveryFile) {
    memory(2, 64);
    inputs({"HDR" + lines(1, 2), "HDR" + lines(3, 3)});
    // These two fields are set by hand here; for types with a header of their own, s_type_open
    // fills them in, as the Prepare tests show.
    gv.stmt_flags[flag::bypa] = 1;
    gv.bypass_bytes = 3;
    EXPECT_EQ(read_all(), split5(lines(1, 3)));
}

// A record longer than a data area gets a room of its own and is read whole, wherever
// it starts and however many fills it takes; only one longer than the job's whole
// budget (an area for each share of it) fails with 245,
// the words naming the file, the record and the CORE that would hold it.
TEST_F(Fill, RecordLongerThanAnAreaGetsARoom) {
    struct row {
        const char* name;
        std::string in;
        recs want;
    };
    // 42 bytes with the line end, against areas of 16.
    const std::string x40 = std::string(40, 'x') + "\r\n";
    // The edge case is the row of 15 bytes: the line as stored fits an area of 16, but the added
    // line end makes it 17. The row of ten areas is 158 + 2 = 160 bytes.
    const row rows[] = {
        {"after a record that fits", lines(1, 1) + x40 + lines(2, 2), {"l01\r\n", x40, "l02\r\n"}},
        {"the first record", x40, {x40}},
        {"an unterminated last line", lines(1, 1) + std::string(40, 'x'), {"l01\r\n", x40}},
        {"a last line of the area's size with its line end", std::string(15, 'x'), {std::string(15, 'x') + "\r\n"}},
        {"two rooms in a row", x40 + x40 + lines(3, 3), {x40, x40, "l03\r\n"}},
        {"ten areas long", std::string(158, 'y') + "\r\n", {std::string(158, 'y') + "\r\n"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The first row uses the state the fixture has just set up. Each later row needs a new
        // one, and TearDown also frees the rooms of the row before.
        if (&r != rows) {
            TearDown();
            SetUp();
        }
        memory(2, 16);
        inputs({r.in});
        EXPECT_EQ(read_all(), r.want);
        EXPECT_EQ(gv.err_flag, 0) << gv.ret_code << " " << gv.record_words;
        EXPECT_EQ(gv.input_done, 1);
    }
    TearDown();
    SetUp();
    memory(2, 16);
    // One 16-byte area for each of num_handles + 10 shares. The record below has 3002 bytes, so it
    // is over the budget only while there are at most 187 shares (187 * 16 = 2992).
    const std::uint32_t budget = 16 * std::uint32_t(gv.num_handles + 10);
    inputs({lines(1, 2) + std::string(3000, 'z') + "\r\n"});
    read_all();
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.ret_code, rc::record_too_long);
    const std::string words = gv.record_words;
    // Of the file's 3012 bytes, the 10 of the two records before are read.
    const std::uint32_t k = (3002 + area_spare + 1023) / 1024 + std::uint32_t(gv.num_handles + 10);
    // The message gives the length as a range: at least the budget, at most what the file still
    // holds, 3012 - 10 = 3002 bytes. The size is rounded up to whole units of 1024 and is never
    // given as less than 80; CORE and -S carry the same number.
    EXPECT_EQ(words, "record 3 of " + dir / "a" + ", of " + std::to_string(budget) +
                         " to 3002 bytes, is longer than the memory of the job: CORE(" + std::to_string(std::max(k, 80u)) + ") would hold it (-S " +
                         std::to_string(std::max(k, 80u)) + "K)");
}

TEST_F(Fill, ShortReadIsReadOn) {
    memory(2, 64);
    inputs({lines(1, 8)});
    // The first read delivers only part of the 40 bytes. That must not be taken for the end of the
    // file, or the line it stops in would become a record of its own.
    s_fault_arm(fault_op::read, 1, fault_kind::short_io, 0);
    EXPECT_EQ(read_all(), split5(lines(1, 8)));
    // Without this check the test would also pass if the fault had never been reached.
    EXPECT_TRUE(s_fault_fired());
}

TEST_F(Fill, FailuresOfTheInputSteps) {
    struct row {
        const char* name;
        std::vector<std::string> files;   // "" = a directory in the place of the file
        fault_op op;
        std::uint64_t nth;                // 0 = no fault
        std::uint32_t code;
    };
    // nth counts the calls of that one operation, so open 2 is the open of the second input. A
    // directory can be opened for reading, and only the read fails, hence the read code in its
    // row.
    const row rows[] = {
        {"read fails", {lines(1, 2)}, fault_op::read, 1, rc::input_read_failed},
        {"close fails", {lines(1, 2)}, fault_op::close, 1, rc::input_close_failed},
        {"open of the second file fails", {lines(1, 2), lines(3, 3)}, fault_op::open, 2, rc::input_open_failed},
        {"header skip fails", {lines(1, 2)}, fault_op::seek, 1, rc::input_seek_failed},
        {"input is a directory", {"<dir>"}, fault_op::open, 0, rc::input_read_failed},
        {"second input missing", {lines(1, 1), "<missing>"}, fault_op::open, 0, rc::input_open_failed},
    };
    for (const auto& r : rows) {
        memory(2, 64);
        std::vector<std::string> contents;
        // Entries starting with "<" are first written as empty files, so that they get their
        // letter and their place in the name list. The loop below then replaces or removes them.
        for (auto& f : r.files) contents.push_back(f.rfind('<', 0) == 0 ? "" : f);
        inputs(contents);
        for (std::size_t i = 0; i < r.files.size(); ++i) {
            const std::string p = dir / std::string(1, char('a' + i));
            if (r.files[i] == "<dir>") {
                std::remove(p.c_str());
                ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
            }
            if (r.files[i] == "<missing>") std::remove(p.c_str());
        }
        // The rows share one job without a new SetUp, so the input position left by the row before
        // is cleared and the fill starts again at the first file.
        gv.input_done = gv.in_open = gv.in.eof = 0;
        // Only the seek row asks for the header skip. The skip seeks even when bypass_bytes is 0,
        // which gives the fault a call to hit.
        gv.stmt_flags[flag::bypa] = std::string(r.name) == "header skip fails";
        gv.bypass_bytes = 0;
        if (r.nth) s_fault_arm(r.op, r.nth, fault_kind::fail, EIO);
        read_all();
        EXPECT_EQ(gv.err_flag, 1) << r.name;
        EXPECT_EQ(gv.ret_code, r.code) << r.name;
        // The fault is disarmed before the cleanup, so that it cannot strike the closes that
        // follow.
        s_fault_clear();
        s_close_open_files();
        // The next row writes a plain file under this name, which a directory left here would
        // prevent.
        std::remove((dir / "a").c_str());   // a directory too
    }
}

TEST_F(Fill, MoveBackFailureIs322) {
    // Eight bytes hold one line and three bytes of the next. The cut line has to be read again, so
    // the fill must move the file position back.
    memory(1, 8);
    inputs({lines(1, 4)});
    s_fault_arm(fault_op::seek, 1, fault_kind::fail, EIO);   // no header skip: the first seek moves back
    s_fill_memory();
    EXPECT_EQ(gv.ret_code, rc::reposition_failed);
}

TEST_F(Fill, NamesThatCannotBeOpened) {
    memory(1, 64);
    struct row {
        const char* name;
        std::string list;
        std::uint32_t code;
        // 0 means that the error number is not checked.
        int err;
    };
    const std::string longname = dir / std::string(5000, 'n');
    const row rows[] = {
        {"empty list", " , ", rc::no_input_name, 0},
        {"name longer than a path", longname, rc::input_open_failed, ENAMETOOLONG},
        {"zero byte inside quotes", "\"" + dir / "a" + std::string(1, '\0') + "x\"", rc::input_open_failed, EINVAL},
    };
    // The file exists so that a name cut off at the zero byte would open it. EINVAL shows that the
    // name was refused as a whole.
    t::write_file(dir / "a", lines(1, 1));
    for (const auto& r : rows) {
        names = r.list;
        // Assigning to names may move its buffer, so pointer and length are taken again for each
        // row.
        gv.in_names = reinterpret_cast<const std::uint8_t*>(names.data());
        gv.in_names_len = std::int32_t(names.size());
        gv.input_done = gv.in_open = 0;
        s_fill_memory();
        EXPECT_EQ(gv.ret_code, r.code) << r.name;
        if (r.err) { EXPECT_EQ(s_sys_errno(), r.err) << r.name; }
        // A failed open leaves -1 in in_fd, while the empty list fails before any open and leaves
        // 0.
        EXPECT_EQ(gv.in_fd, r.code == rc::input_open_failed ? -1 : 0) << r.name;
        // Back to 0, the value for no open input, so that the -1 does not reach the next row or
        // TearDown.
        gv.in_fd = 0;
    }
}

TEST_F(Fill, NoAreaIs342) {
    // There is one data area but no pointer element, so not a single record could be taken in.
    memory(1, 64, 0);
    inputs({lines(1, 1)});
    s_fill_memory();
    EXPECT_EQ(gv.ret_code, rc::no_data_area);
}

// --- open-time steps and the header save ---

struct Prepare : iot::env {};

// Both lengths are stored low byte first, the header's at offset 8 and the record's at 10; a
// header of 40 gives the bytes 40, 0. The header is at least 12 bytes long so that both fields
// exist whatever hdr says.
std::string db3_file(std::uint16_t hdr, std::uint16_t rec, const std::string& body) {
    std::string h(hdr < 12 ? 12 : hdr, '\0');
    h[0] = 3;
    h[8] = char(hdr & 0xFF);
    h[9] = char(hdr >> 8);
    h[10] = char(rec & 0xFF);
    h[11] = char(rec >> 8);
    return h + body;
}

TEST_F(Prepare, LayoutFromTheHeaderOfTheFirstInput) {
    memory(1, 256);
    struct row {
        const char* name;
        std::int32_t type;
        std::string head;
        std::int32_t width, rec_len;
        std::int64_t bypass;
    };
    std::string cvs(128, '\0');
    // The maximum length is stored high byte first at offset 56: 4095 becomes 15, 255 and 4096
    // becomes 16, 0.
    auto cvs_m = [&](int m) {
        std::string c = cvs;
        c[56] = char(m >> 8);
        c[57] = char(m & 0xFF);
        return c;
    };
    // The cvs and rv rows come in pairs on both sides of the point where the length field widens:
    // from 2 to 4 bytes at 4096 for cvs, from 1 to 2 at 256 for rv. The rv maximum is stored low
    // byte first at offset 2.
    const row rows[] = {
        {"db3", file_type::db3, db3_file(40, 7, ""), 0, 7, 40},
        {"cvs 4095", file_type::cvs, cvs_m(4095), 2, 0, 128},
        {"cvs 4096", file_type::cvs, cvs_m(4096), 4, 0, 128},
        {"rv 255", file_type::rv, iot::bytes({0, 0, 255, 0}), 1, 0, 4},
        {"rv 256", file_type::rv, iot::bytes({0, 0, 0, 1}), 2, 0, 4},
    };
    for (const auto& r : rows) {
        inputs({r.head});
        gv.file_type = r.type;
        // Cleared for each row, so that the values checked below come from this row's header and
        // not from the one before.
        gv.rec_len = 0;
        gv.len_width = 0;
        gv.bypass_keep = 0;
        gv.stmt_flags[flag::bypa] = 0;
        s_type_open();
        ASSERT_EQ(gv.err_flag, 0) << r.name;
        EXPECT_EQ(gv.len_width, r.width) << r.name;
        EXPECT_EQ(gv.rec_len, r.rec_len) << r.name;
        // The header's length becomes the number of bytes to skip, so a later fill does not take
        // the header for records.
        EXPECT_EQ(gv.bypass_bytes, r.bypass) << r.name;
        EXPECT_EQ(gv.bypass_keep, 1) << r.name;
        EXPECT_EQ(gv.stmt_flags[flag::bypa], 1) << r.name;
        EXPECT_EQ(gv.in_fd, 0) << r.name;
    }
}

TEST_F(Prepare, FailuresOfTheOpenTimeStep) {
    memory(1, 256);
    struct row {
        const char* name;
        std::int32_t type;
        std::string head;
        fault_op op;
        std::uint64_t nth;
        std::uint32_t code;
    };
    // The same operation can have different codes by type: a failing close is prep_close_failed
    // for rv but input_close_failed for pre.
    const row rows[] = {
        {"db3 truncated header", file_type::db3, "abc", fault_op::open, 0, rc::input_read_failed},
        {"cvs empty file", file_type::cvs, "", fault_op::open, 0, rc::input_read_failed},
        {"db3 records of length 0", file_type::db3, db3_file(12, 0, ""), fault_op::open, 0, rc::record_too_long},
        {"rv open fails", file_type::rv, "abcd", fault_op::open, 1, rc::input_open_failed},
        {"rv read fails", file_type::rv, "abcd", fault_op::read, 1, rc::input_read_failed},
        {"rv close fails", file_type::rv, "abcd", fault_op::close, 1, rc::prep_close_failed},
        {"pre seek fails", file_type::pre, "abcd", fault_op::seek, 2, rc::input_seek_failed},
        {"pre close fails", file_type::pre, "abcd", fault_op::close, 1, rc::input_close_failed},
        {"fix length 0", file_type::fix, "abcd", fault_op::open, 0, rc::record_too_long},
    };
    for (const auto& r : rows) {
        inputs({r.head});
        gv.file_type = r.type;
        // The pre rows need a valid record length to get as far as the seek and the close. The fix
        // row needs the 0, which is its error.
        gv.rec_len = r.type == file_type::pre ? 2 : 0;
        if (r.nth) s_fault_arm(r.op, r.nth, fault_kind::fail, EIO);
        s_type_open();
        s_fault_clear();
        EXPECT_EQ(gv.err_flag, 1) << r.name;
        EXPECT_EQ(gv.ret_code, r.code) << r.name;
        s_close_open_files();
    }
}

TEST_F(Prepare, HeaderSavedInANewHeaderFile) {
    memory(1, 16);   // the copy goes through the first area in chunks
    // 40 bytes do not fit the 16-byte area, so at least three pieces are copied; "rest" lies
    // behind the header and must not be in the copy.
    inputs({std::string(40, 'h') + "rest"});
    gv.bypass_bytes = 40;
    s_save_header();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.in_fd, 0);
    EXPECT_EQ(gv.hdr_fd, 0);
    s_work_path('z');
    EXPECT_EQ(t::read_file(gv.path), std::string(40, 'h'));
}

TEST_F(Prepare, HeaderFileNameTakenMovesTheBaseOn) {
    memory(1, 64);
    inputs({"HEADrest"});
    gv.bypass_bytes = 4;
    // Builds the name that the save would use next into gv.path, so that the test can occupy it
    // first.
    s_work_path('z');
    const std::string taken = gv.path;
    t::write_file(taken, "another job's header");
    s_save_header();
    ASSERT_EQ(gv.err_flag, 0);
    // The save has changed the base name, so the path must be built again to find the file it
    // really wrote.
    s_work_path('z');
    EXPECT_NE(std::string(gv.path), taken);
    EXPECT_EQ(t::read_file(gv.path), "HEAD");
    EXPECT_EQ(t::read_file(taken), "another job's header");

    // The taken name is no failure of this job: a later code carries no error number of it.
    s_close_open_files();
    ASSERT_EQ(s_work_remove('z'), 0);
    // Two bytes against bypass_bytes of 4: the input ends inside the header.
    inputs({"HE"});
    // Set to 0 so that a number found afterwards can only come from this save. Input that is too
    // short is not a system error and sets none.
    s_sys_set_errno(0);
    s_save_header();
    EXPECT_EQ(gv.ret_code, rc::header_short_read);
    EXPECT_EQ(s_sys_errno(), 0);
}

TEST_F(Prepare, FailuresOfTheHeaderSave) {
    struct row {
        const char* name;
        std::string in;
        fault_op op;
        std::uint64_t nth;
        fault_kind kind;
        std::uint32_t code;
    };
    // Open 1 is the input's, so open 2 falls to the creation of the header file. A write that
    // fails and one that moves only part of its bytes have separate codes. Where nth is 0, the
    // operation and kind are not used.
    const row rows[] = {
        {"input missing", "<missing>", fault_op::open, 0, fault_kind::fail, rc::input_open_failed},
        {"header file create fails", "0123456789", fault_op::open, 2, fault_kind::fail, rc::header_create_failed},
        {"read fails", "0123456789", fault_op::read, 1, fault_kind::fail, rc::input_read_failed},
        {"input shorter than the header", "0123", fault_op::open, 0, fault_kind::fail, rc::header_short_read},
        {"write fails", "0123456789", fault_op::write, 1, fault_kind::fail, rc::header_write_failed},
        {"short write", "0123456789", fault_op::write, 1, fault_kind::short_io, rc::header_short_write},
        // The lock file claiming the base name stays open: the first close is the input's.
        {"input close fails", "0123456789", fault_op::close, 1, fault_kind::fail, rc::input_close_failed},
        {"header close fails", "0123456789", fault_op::close, 2, fault_kind::fail, rc::prep_close_failed},
    };
    for (const auto& r : rows) {
        memory(1, 64);
        inputs({r.in == "<missing>" ? "" : r.in});
        // Removed only after inputs() has put the name in the list, so the job looks for a file
        // that is gone.
        if (r.in == "<missing>") std::remove((dir / "a").c_str());
        s_work_cleanup();   // the header file of the row before
        // Eight of the ten bytes are header, while the row with "0123" has only four and ends too
        // early.
        gv.bypass_bytes = 8;
        if (r.nth) s_fault_arm(r.op, r.nth, r.kind, EIO);
        s_save_header();
        s_fault_clear();
        EXPECT_EQ(gv.err_flag, 1) << r.name;
        EXPECT_EQ(gv.ret_code, r.code) << r.name;
        s_close_open_files();
    }
}
}  // namespace
