// The extraction rules of the ten file types, as a table of bytes and the records, end
// mark and code they give at the end of a file, and the bytes left for the next read
// when a record is cut by the end of the bytes read.
#include "io_fixture.h"

#include "io/file_types.h"

namespace {
using iot::bytes;
using recs = std::vector<std::string>;

// The settings of one file type that a row depends on. The defaults let a row name only what it
// needs, so {.rec_len = 3} still has 26 as its end byte.
struct layout {
    // With 0 for type fix no record can be cut: "abc" must give none and fail as a cut record.
    std::int32_t rec_len = 0;
    std::uint8_t eof = 26;
    // The size in bytes of the length field of rv (1 or 2 in the rows) and cvs (2 or 4).
    std::int32_t width = 0;
    // The record terminator and the end-of-data sequence of gp; an empty one never matches. Where
    // both match at one position the terminator wins: with "ab" and "a", the input "xab" is one
    // record, not data ended at the a.
    std::string gp1 = {}, gp2 = {};
};

// One input and what a single extraction over it must leave in gv.
struct row {
    const char* name;
    std::int32_t type;
    layout l;
    std::string in;
    // Each record's bytes in full, with its length field, padding or line end: a vs record of "xy"
    // is the four bytes 2, 0, x, y.
    recs want;
    // True where an end byte or end sequence stopped the data, false where the input just ran out.
    bool end_mark;
    std::uint32_t code = 0;   // the code of a file that ends inside a record
};

// Puts a layout into the global gv, which s_extract_records reads, so it has to run before each
// extraction with a new layout.
void apply(const layout& l, std::int32_t type) {
    gv.file_type = type;
    gv.rec_len = l.rec_len;
    gv.eof_byte = l.eof;
    gv.len_width = l.width;
    // Only the sequence's own bytes are copied, with no zero behind them. Bytes of a longer
    // sequence from an earlier row may remain after them, so the length set next is what bounds
    // the terminator.
    std::memcpy(gv.gp_rec_end, l.gp1.data(), l.gp1.size());
    gv.gp_rec_end_len = std::int32_t(l.gp1.size());
    std::memcpy(gv.gp_data_end, l.gp2.data(), l.gp2.size());
    gv.gp_data_end_len = std::int32_t(l.gp2.size());
}

using namespace file_type;
const std::string crlf = "\r\n";
// The length is stored high byte first and does not count itself: 2 + 5 = 7 bytes, and one zero
// byte brings the record to a multiple of 4.
const std::string cvs_l5 = bytes({0, 5}) + "abcde" + bytes({0});   // L = 5, width 2: 8 bytes
constexpr std::uint32_t cut_end = rc::input_ends_inside_record;

// The bytes are the last of their file: what makes no whole record at the end is the
// file's last line (TXT, GP), CVS padding, or a cut record that fails.
const row rows[] = {
    {"fix whole records, cut tail fails", fix, {.rec_len = 3}, "abcdefgh", {"abc", "def"}, false, cut_end},
    {"fix length 0 frames nothing", fix, {.rec_len = 0}, "abc", {}, false, cut_end},
    {"fix exact", fix, {.rec_len = 3}, "abcdef", {"abc", "def"}, false},
    {"pre as fix", pre, {.rec_len = 2}, "abcd", {"ab", "cd"}, false},
    {"fe eof byte ends the data", fe, {.rec_len = 2}, "ab" + bytes({26}) + "cdef", {"ab"}, true},
    {"fe lone eof byte at the end", fe, {.rec_len = 2}, "abcd" + bytes({26}), {"ab", "cd"}, true},
    {"fe other eof byte", fe, {.rec_len = 2, .eof = 'x'}, "abxyz", {"ab"}, true},
    {"fe cut before the eof byte", fe, {.rec_len = 2}, "abc", {"ab"}, false, cut_end},
    {"txt lines", txt, {}, "a\r\nbb\r\n", {"a\r\n", "bb\r\n"}, false},
    {"txt lone cr is data", txt, {}, "a\rb\r\n", {"a\rb\r\n"}, false},
    {"txt lone lf is data", txt, {}, "a\nb\r\nc", {"a\nb\r\n", "c\r\n"}, false},
    {"txt last line without crlf", txt, {}, "a\r\nbc", {"a\r\n", "bc\r\n"}, false},
    {"txt only line without crlf", txt, {}, "a\nb\nc\n", {"a\nb\nc\n\r\n"}, false},
    {"txt last line ends in a lone cr", txt, {}, "a\r\nb\r", {"a\r\n", "b\r\n"}, false},
    {"txt a lone cr", txt, {}, "\r", {"\r\n"}, false},
    {"txt 26 inside a line ends the data", txt, {}, "a\r\nb" + bytes({26}) + "c\r\nd\r\n", {"a\r\n", "b\r\n"}, true},
    {"txt 26 at a line start", txt, {}, "a\r\n" + bytes({26}) + "c\r\n", {"a\r\n"}, true},
    {"txt 26 between cr and lf", txt, {}, "a\r" + bytes({26}) + "\n", {"a\r\n"}, true},
    {"txt 26 at the very end", txt, {}, "ab" + bytes({26}), {"ab\r\n"}, true},
    {"txt empty", txt, {}, "", {}, false},
    {"vs length 0 is a record", vs, {}, bytes({0, 0}) + bytes({2, 0}) + "xy", {bytes({0, 0}), bytes({2, 0}) + "xy"}, false},
    {"vs length field longer than the data", vs, {}, bytes({3, 0}) + "abc" + bytes({200, 0}) + "cd", {bytes({3, 0}) + "abc"}, false, cut_end},
    {"vs one byte left", vs, {}, bytes({7}), {}, false, cut_end},
    {"rv width 1", rv, {.width = 1}, bytes({2}) + "ab" + "!" + bytes({0}) + "!", {bytes({2}) + "ab!", bytes({0}) + "!"}, false},
    {"rv width 2", rv, {.width = 2}, bytes({1, 0}) + "a" + "!!" + bytes({1, 0}), {bytes({1, 0}) + "a!!"}, false, cut_end},
    {"rv length longer than the data", rv, {.width = 1}, bytes({250}) + "abc", {}, false, cut_end},
    {"cvs width 2 padded to 4", cvs, {.width = 2}, cvs_l5 + cvs_l5, {cvs_l5, cvs_l5}, false},
    {"cvs width 2 top bits ignored", cvs, {.width = 2}, bytes({0xF0, 2}) + "ab" + "zz", {bytes({0xF0, 2}) + "ab"}, false},
    {"cvs width 4",
     cvs,
     {.width = 4},
     bytes({9, 9, 0, 1}) + "a" + bytes({0, 0, 0}) + "rest",
     {bytes({9, 9, 0, 1}) + "a" + bytes({0, 0, 0})},
     false},
    {"cvs four bytes are padding", cvs, {.width = 2}, cvs_l5 + bytes({0, 0, 1, 2}), {cvs_l5}, false},
    {"cvs five bytes are a cut record", cvs, {.width = 2}, cvs_l5 + bytes({0, 9, 1, 2, 3}), {cvs_l5}, false, cut_end},
    {"cvs length longer than the data", cvs, {.width = 2}, bytes({0x0F, 0xFF}) + "abcdef", {}, false, cut_end},
    {"gp terminator", gp, {.gp1 = crlf, .gp2 = bytes({26})}, "a\r\nb\r\n", {"a\r\n", "b\r\n"}, false},
    {"gp end sequence", gp, {.gp1 = crlf, .gp2 = bytes({26})}, "a\r\nb" + bytes({26}) + "\r\n", {"a\r\n", "b\r\n"}, true},
    {"gp end sequence in the last byte", gp, {.gp1 = crlf, .gp2 = bytes({26})}, "a\r\n" + bytes({26}), {"a\r\n"}, true},
    {"gp terminator first at one position", gp, {.gp1 = "ab", .gp2 = "a"}, "xab", {"xab"}, false},
    {"gp last line without terminator", gp, {.gp1 = "\n"}, "a\nb", {"a\n", "b\n"}, false},
    {"gp last line ends in part of the terminator", gp, {.gp1 = crlf}, "a\r\nb\r", {"a\r\n", "b\r\n"}, false},
    {"gp long terminator completed", gp, {.gp1 = "<eol>"}, "a<eol>b<e", {"a<eol>", "b<eol>"}, false},
    {"gp cut end sequence at the file end is data", gp, {.gp1 = "\n", .gp2 = "##"}, "a\nb#", {"a\n", "b#\n"}, false},
    {"gp empty terminator never matches", gp, {.gp1 = "", .gp2 = "#"}, "abc#d", {"abc"}, true},
    {"gp nothing given", gp, {}, "abc", {"abc"}, false},
    {"db3 fixed with eof byte", db3, {.rec_len = 3}, " ab*cd" + bytes({26}), {" ab", "*cd"}, true},
    {"db3 cut record", db3, {.rec_len = 3}, " ab*c", {" ab"}, false, cut_end},
    {"bt frames nothing", bt, {}, "abc\r\n", {}, false, cut_end},
};

struct Extract : iot::env {};

TEST_F(Extract, RulesOfEachFileType) {
    memory(1, 256);
    for (const auto& r : rows) {
        apply(r.l, r.type);
        std::vector<std::uint8_t> buf(r.in.begin(), r.in.end());
        // A completed last line is longer than its input ("bc" becomes "bc\r\n"), so the buffer
        // needs room past the data. The size passed to the extraction stays that of the input
        // alone.
        buf.resize(r.in.size() + area_spare);   // the room behind an area
        // gv outlives the row, so the counts, marks and code of the row before are cleared here;
        // otherwise they could be taken for this row's result.
        gv.num_elems = 0;
        gv.seq_no = 0;
        gv.in.end_mark = 0;
        // This decides what becomes of a remainder. With 1, the "gh" of "abcdefgh" cut in threes
        // is an error; with 0 it would be left over for a later read.
        gv.in.eof = 1;   // the last bytes of the file
        gv.ret_code = 0;
        s_extract_records(buf.data(), std::uint32_t(r.in.size()));
        EXPECT_EQ(gv.err_flag, r.code ? 1 : 0) << r.name;
        EXPECT_EQ(gv.ret_code, r.code) << r.name;
        EXPECT_EQ(records(), r.want) << r.name;
        EXPECT_EQ(gv.in.end_mark != 0, r.end_mark) << r.name;
        if (r.end_mark) { EXPECT_EQ(gv.in.eof, 1) << r.name; }
    }
}

// A record cut by the end of the bytes read is left unexamined for the next read.
TEST_F(Extract, CutRecordIsLeftForTheNextRead) {
    memory(1, 256);
    struct cut {
        const char* name;
        std::int32_t type;
        layout l;
        std::string in;
        // The whole records found, and the bytes from the start of the cut record to the end of
        // the input. For "ab\r\ncd\r" that is 1 record of 4 bytes and 7 - 4 = 3 bytes left.
        std::size_t stored, left;
    };
    // In the txt and gp rows the last byte may be the first half of a line end, terminator or end
    // sequence, which only the next read can tell, so the record before it must not be closed yet.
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
        // No spare room is added here, since with eof at 0 no last line is completed.
        std::vector<std::uint8_t> buf(c.in.begin(), c.in.end());
        gv.num_elems = 0;
        gv.in.eof = 0;
        s_extract_records(buf.data(), std::uint32_t(buf.size()));
        EXPECT_EQ(gv.err_flag, 0) << c.name;
        EXPECT_EQ(gv.num_elems, c.stored) << c.name;
        EXPECT_EQ(gv.in.left, c.left) << c.name;
        EXPECT_EQ(gv.in.grown, 0u) << c.name;
    }
}

TEST_F(Extract, FullPointerAreaStopsAtTheFirstRecordNotStored) {
    // The 2 leaves room for two records in the pointer area, one fewer than the input holds.
    memory(1, 256, 2);
    apply({}, txt);
    std::string in = "a\r\nb\r\nc";
    std::vector<std::uint8_t> buf(in.begin(), in.end());
    gv.in.eof = 1;   // even at the end of the file the rest waits for the next fill
    s_extract_records(buf.data(), std::uint32_t(buf.size()));
    EXPECT_EQ(records(), (recs{"a\r\n", "b\r\n"}));
    EXPECT_EQ(gv.in.full, 1);
    // The two stored records take 6 of the 7 bytes. The "c" stays as it is, neither completed to
    // "c\r\n" nor counted as a record.
    EXPECT_EQ(gv.in.left, 1u);
}

TEST_F(Extract, LimitAndOriginCountEveryRecord) {
    memory(1, 256);
    apply({.rec_len = 1}, fix);
    std::vector<std::uint8_t> buf{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Of nine one-byte records, 1 to 4 are counted but not stored, 5 to 7 are stored, and the
    // limit ends the extraction before 8.
    gv.stmt_flags[flag::limit] = 1;
    gv.last_rec = 7;
    gv.first_rec_given = 1;
    gv.first_rec = 5;
    gv.in.eof = 1;
    s_extract_records(buf.data(), 9);
    EXPECT_EQ(records(), (recs{"5", "6", "7"}));
    // The number is the record's place in the input, with skipped records counted; numbering only
    // stored records would give 1.
    EXPECT_EQ(gv.ptr_area[0].seq, 5u);
    EXPECT_TRUE(elem_marked(gv.ptr_area[0]));
    EXPECT_EQ(gv.in.limit_hit, 1);
}

TEST_F(Extract, CounterStopsAtItsLimit) {
    memory(1, 256);
    apply({.rec_len = 1}, fix);
    std::vector<std::uint8_t> buf{'a', 'b', 'c'};
    // One number is left in the 32-bit counter: "a" takes 0xFFFFFFFF, and "b" would wrap to 0, so
    // the extraction must fail there.
    gv.seq_no = 0xFFFFFFFEu;
    gv.in.eof = 1;
    s_extract_records(buf.data(), 3);
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.ret_code, rc::too_many_records);
    // The record stored before the failure is kept. The assertion stops the test if there is none,
    // as the next check reads the first element.
    ASSERT_EQ(gv.num_elems, 1u);
    EXPECT_EQ(gv.ptr_area[0].seq, 0xFFFFFFFFu);
}
}  // namespace
