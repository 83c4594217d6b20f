// The extraction rules of the ten file types, as a table of bytes and the records and
// end mark they give, and the move back over a record cut by the end of the bytes read.
#include "io_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "io/file_types.h"

namespace {
using iot::bytes;
using recs = std::vector<std::string>;

struct layout {
    std::int32_t rec_len = 0;
    std::uint8_t eof = 26;
    std::int32_t width = 0;
    std::string gp1 = {}, gp2 = {};
};

struct row {
    const char* name;
    std::int32_t type;
    layout l;
    std::string in;
    recs want;
    bool end_mark;
};

void apply(const layout& l, std::int32_t type) {
    gv.file_type = type;
    gv.rec_len = l.rec_len;
    gv.eof_byte = l.eof;
    gv.len_width = l.width;
    std::memcpy(gv.gp_end1, l.gp1.data(), l.gp1.size());
    gv.gp_end1_len = std::int32_t(l.gp1.size());
    std::memcpy(gv.gp_end2, l.gp2.data(), l.gp2.size());
    gv.gp_end2_len = std::int32_t(l.gp2.size());
}

using namespace file_type;
const std::string crlf = "\r\n";
const std::string cvs_l5 = bytes({0, 5}) + "abcde" + bytes({0});   // L = 5, width 2: 8 bytes

const row rows[] = {
    {"fix whole records, cut tail dropped", fix, {.rec_len = 3}, "abcdefgh", {"abc", "def"}, false},
    {"fix length 0 frames nothing", fix, {.rec_len = 0}, "abc", {}, false},
    {"pre as fix", pre, {.rec_len = 2}, "abcd", {"ab", "cd"}, false},
    {"fe eof byte ends the data", fe, {.rec_len = 2}, "ab" + bytes({26}) + "cdef", {"ab"}, true},
    {"fe lone eof byte at the end", fe, {.rec_len = 2}, "abcd" + bytes({26}), {"ab", "cd"}, true},
    {"fe other eof byte", fe, {.rec_len = 2, .eof = 'x'}, "abxyz", {"ab"}, true},
    {"txt lines", txt, {}, "a\r\nbb\r\n", {"a\r\n", "bb\r\n"}, false},
    {"txt lone cr is data", txt, {}, "a\rb\r\n", {"a\rb\r\n"}, false},
    {"txt lone lf is data", txt, {}, "a\nb\r\nc", {"a\nb\r\n"}, false},
    {"txt last line without crlf dropped", txt, {}, "a\r\nbc", {"a\r\n"}, false},
    {"txt 26 inside a line ends the data", txt, {}, "a\r\nb" + bytes({26}) + "c\r\nd\r\n", {"a\r\n"}, true},
    {"txt 26 between cr and lf", txt, {}, "a\r" + bytes({26}) + "\n", {}, true},
    {"txt empty", txt, {}, "", {}, false},
    {"txt cr at the very end", txt, {}, "ab\r", {}, false},
    {"vs length 0 is a record", vs, {}, bytes({0, 0}) + bytes({2, 0}) + "xy", {bytes({0, 0}), bytes({2, 0}) + "xy"}, false},
    {"vs length field longer than the data", vs, {}, bytes({3, 0}) + "abc" + bytes({200, 0}) + "cd",
     {bytes({3, 0}) + "abc"}, false},
    {"vs one byte left", vs, {}, bytes({7}), {}, false},
    {"rv width 1", rv, {.width = 1}, bytes({2}) + "ab" + "!" + bytes({0}) + "!", {bytes({2}) + "ab!", bytes({0}) + "!"}, false},
    {"rv width 2", rv, {.width = 2}, bytes({1, 0}) + "a" + "!!" + bytes({1, 0}), {bytes({1, 0}) + "a!!"}, false},
    {"rv length longer than the data", rv, {.width = 1}, bytes({250}) + "abc", {}, false},
    {"cvs width 2 padded to 4", cvs, {.width = 2}, cvs_l5 + cvs_l5, {cvs_l5, cvs_l5}, false},
    {"cvs width 2 top bits ignored", cvs, {.width = 2}, bytes({0xF0, 2}) + "ab" + "zz", {bytes({0xF0, 2}) + "ab"}, false},
    {"cvs width 4", cvs, {.width = 4}, bytes({9, 9, 0, 1}) + "a" + bytes({0, 0, 0}) + "rest",
     {bytes({9, 9, 0, 1}) + "a" + bytes({0, 0, 0})}, false},
    {"cvs four bytes never a record", cvs, {.width = 2}, cvs_l5 + bytes({0, 0, 1, 2}), {cvs_l5}, false},
    {"cvs length longer than the data", cvs, {.width = 2}, bytes({0x0F, 0xFF}) + "abcdef", {}, false},
    {"gp terminator", gp, {.gp1 = crlf, .gp2 = bytes({26})}, "a\r\nb\r\n", {"a\r\n", "b\r\n"}, false},
    {"gp end sequence", gp, {.gp1 = crlf, .gp2 = bytes({26})}, "a\r\nb" + bytes({26}) + "\r\n", {"a\r\n"}, true},
    {"gp end sequence in the last byte", gp, {.gp1 = crlf, .gp2 = bytes({26})}, "a\r\n" + bytes({26}), {"a\r\n"}, true},
    {"gp terminator first at one position", gp, {.gp1 = "ab", .gp2 = "a"}, "xab", {"xab"}, false},
    {"gp empty terminator never matches", gp, {.gp1 = "", .gp2 = "#"}, "abc#d", {}, true},
    {"gp nothing given", gp, {}, "abc", {}, false},
    {"db3 fixed with eof byte", db3, {.rec_len = 3}, " ab*cd" + bytes({26}), {" ab", "*cd"}, true},
    {"bt frames nothing", bt, {}, "abc\r\n", {}, false},
};

struct Extract : iot::env {};

TEST_F(Extract, RulesOfEachFileType) {
    memory(1, 256);
    for (const auto& r : rows) {
        apply(r.l, r.type);
        std::vector<std::uint8_t> buf(r.in.begin(), r.in.end());
        gv.num_elems = 0;
        gv.seq_no = 0;
        gv.end_mark = 0;
        gv.in_eof = 1;   // the last bytes of the file: nothing is moved back
        s_extract_records(buf.data(), std::uint32_t(buf.size()));
        ASSERT_EQ(gv.err_flag, 0) << r.name;
        EXPECT_EQ(records(), r.want) << r.name;
        EXPECT_EQ(gv.end_mark != 0, r.end_mark) << r.name;
        if (r.end_mark) { EXPECT_EQ(gv.in_eof, 1) << r.name; }
    }
}

// A record cut by the end of the bytes read: the file moves back to its first byte.
TEST_F(Extract, CutRecordMovesTheFileBack) {
    memory(1, 256);
    struct cut { const char* name; std::int32_t type; layout l; std::string in; std::size_t stored, back; };
    const cut cuts[] = {
        {"txt", txt, {}, "ab\r\ncd\r", 1, 3},
        {"fix", fix, {.rec_len = 4}, "abcdefg", 1, 3},
        {"vs", vs, {}, bytes({1, 0}) + "a" + bytes({5, 0}) + "bc", 1, 4},
        {"cvs", cvs, {.width = 2}, cvs_l5 + bytes({0, 1}), 1, 2},
        {"gp cut terminator", gp, {.gp1 = "!!", .gp2 = "#"}, "ab!!cd!", 1, 3},
        {"gp cut end sequence", gp, {.gp1 = "!", .gp2 = "##"}, "ab!c#", 1, 2},
    };
    for (const auto& c : cuts) {
        apply(c.l, c.type);
        const std::string p = dir / "cut";
        t::write_file(p, c.in);
        gv.in_fd = ::open(p.c_str(), O_RDONLY);
        std::vector<std::uint8_t> buf(c.in.begin(), c.in.end());
        ASSERT_EQ(::read(gv.in_fd, buf.data(), buf.size()), std::int64_t(buf.size()));
        gv.num_elems = 0;
        gv.in_eof = 0;
        gv.input_done = 1;
        s_extract_records(buf.data(), std::uint32_t(buf.size()));
        EXPECT_EQ(gv.err_flag, 0) << c.name;
        EXPECT_EQ(gv.num_elems, c.stored) << c.name;
        EXPECT_EQ(::lseek(gv.in_fd, 0, SEEK_CUR), std::int64_t(c.in.size() - c.back)) << c.name;
        EXPECT_EQ(gv.input_done, 0) << c.name;
        ::close(gv.in_fd);
        gv.in_fd = 0;
    }
}

TEST_F(Extract, FullPointerAreaStopsAtTheFirstRecordNotStored) {
    memory(1, 256, 2);
    apply({}, txt);
    const std::string in = "a\r\nb\r\nc\r\n";
    const std::string p = dir / "f";
    t::write_file(p, in);
    gv.in_fd = ::open(p.c_str(), O_RDONLY);
    std::vector<std::uint8_t> buf(in.begin(), in.end());
    ASSERT_EQ(::read(gv.in_fd, buf.data(), buf.size()), 9);
    gv.in_eof = 1;   // even at the end of the file the rest is read again
    s_extract_records(buf.data(), 9);
    EXPECT_EQ(records(), (recs{"a\r\n", "b\r\n"}));
    EXPECT_EQ(gv.ptrs_full, 1);
    EXPECT_EQ(gv.in_eof, 0);
    EXPECT_EQ(::lseek(gv.in_fd, 0, SEEK_CUR), 6);
    ::close(gv.in_fd);
    gv.in_fd = 0;
}

TEST_F(Extract, LimitAndOriginCountEveryRecord) {
    memory(1, 256);
    apply({.rec_len = 1}, fix);
    std::vector<std::uint8_t> buf{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    gv.stmt_flags[flag::limit] = 1;
    gv.last_rec = 7;
    gv.first_rec_given = 1;
    gv.first_rec = 5;
    gv.in_eof = 1;
    s_extract_records(buf.data(), 9);
    EXPECT_EQ(records(), (recs{"5", "6", "7"}));
    EXPECT_EQ(gv.ptr_area[0].seq, 5u);
    EXPECT_TRUE(elem_marked(gv.ptr_area[0]));
    EXPECT_EQ(gv.limit_hit, 1);
}

TEST_F(Extract, CounterStopsAtItsLimit) {
    memory(1, 256);
    apply({.rec_len = 1}, fix);
    std::vector<std::uint8_t> buf{'a', 'b', 'c'};
    gv.seq_no = 0xFFFFFFFEu;
    gv.in_eof = 1;
    s_extract_records(buf.data(), 3);
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.ret_code, rc::too_many_records);
    ASSERT_EQ(gv.num_elems, 1u);
    EXPECT_EQ(gv.ptr_area[0].seq, 0xFFFFFFFFu);
}
}  // namespace
