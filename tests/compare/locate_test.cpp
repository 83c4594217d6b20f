// s_locate_field over positional fields (file types, record headers, a length up to the
// first zero byte, a record that ends inside the field) and delimited fields (quotes,
// missing fields, records with and without their line end), and where the field bytes
// of each type end. Records sit in blocks of exactly their length.
#include <gtest/gtest.h>

#include "helpers.h"

namespace {
struct loc_row {
    std::int32_t file_type;
    std::int32_t len_width;
    std::uint8_t delim;
    const char* rec;
    std::int32_t pos, len;
    const char* expected;    // the field's bytes
    std::int32_t offset;     // where it starts in the record (-1: not checked)
};

void run(const std::vector<loc_row>& rows) {
    for (const loc_row& r : rows) {
        ct::reset();
        gv.file_type = r.file_type;
        gv.len_width = r.len_width;
        gv.field_delim = r.delim;
        const ct::field rec(ct::bytes(r.rec));
        const field_ref f = s_locate_field(rec.p(), rec.n(), r.pos, r.len);
        const std::string got(reinterpret_cast<const char*>(f.p), f.len);
        EXPECT_EQ(got, ct::bytes(r.expected)) << "rec " << r.rec << " pos " << r.pos << " len " << r.len;
        EXPECT_LE(f.len, rec.n());
        if (f.len) { EXPECT_TRUE(f.p >= rec.p() && f.p + f.len <= rec.p() + rec.n()); }
        if (r.offset >= 0) { EXPECT_EQ(f.p - rec.p(), r.offset) << "rec " << r.rec << " pos " << r.pos; }
    }
}
}  // namespace

TEST(Locate, Positional) {
    run({
        {file_type::fix, 0, ',', "ABCDEF", 1, 3, "ABC", 0},
        {file_type::txt, 0, ',', "ABCDEF", 4, 2, "DE", 3},
        {file_type::vs, 0, ',', "x:00 06 41 42 43", 1, 2, "AB", 2},   // VS: after the 2-byte length
        {file_type::cvs, 2, ',', "x:00 05 41 42 43", 1, 2, "AB", 2},   // CVS with a 2-byte header
        {file_type::rv, 1, ',', "x:03 41 42 43", 2, 2, "BC", 2},      // RV with a 1-byte header
        {file_type::fix, 0, ',', "ABCDEF", 5, 10, "EF", 4},            // cut at the record's end
        {file_type::fix, 0, ',', "ABCDEF", 7, 2, "", -1},              // begins at the end
        {file_type::fix, 0, ',', "ABCDEF", 100, 2, "", -1},
        {file_type::fix, 0, ',', "", 1, 4, "", -1},
        {file_type::fix, 0, ',', "ABC", 0, 2, "", 0},                  // before the record: empty
        {file_type::fix, 0, ',', "ABC", -5, 10, "", 0},
        {file_type::fix, 0, ',', "ABC", 2147483647, 10, "", -1},
        {file_type::fix, 0, ',', "ABC", 1, -3, "", -1},
        // Length len_to_zero_byte: up to the first zero byte, not past the record.
        {file_type::fix, 0, ',', "x:41 42 43 44 45 46 47 00 58", 5, len_to_zero_byte, "EFG", 4},
        {file_type::fix, 0, ',', "ABCDEFG", 5, len_to_zero_byte, "EFG", 4},
        {file_type::fix, 0, ',', "x:00 41", 1, len_to_zero_byte, "", 0},
        {file_type::fix, 0, ',', "ABC", 4, len_to_zero_byte, "", -1},
    });
}

TEST(Locate, Delimited) {
    const char* rec = "a,\"b,c\",d\r\n";
    run({
        {file_type::txt, 0, ',', rec, 1, 0, "a", 0},
        {file_type::txt, 0, ',', rec, 2, 0, "b,c", 3},
        {file_type::txt, 0, ',', rec, 3, 0, "d", 8},
        {file_type::txt, 0, ',', rec, 4, 0, "", -1},
        {file_type::txt, 0, ',', rec, 0, 0, "", -1},
        {file_type::txt, 0, ',', rec, 2147483647, 0, "", -1},
        {file_type::txt, 0, ',', "a,,b\r\n", 2, 0, "", -1},
        {file_type::txt, 0, ',', "a,,b\r\n", 3, 0, "b", 3},
        {file_type::txt, 0, ',', "a,b,\r\n", 3, 0, "", -1},
        {file_type::txt, 0, ';', "a,b;c\r\n", 1, 0, "a,b", 0},
        {file_type::txt, 0, ';', "a,b;c\r\n", 2, 0, "c", 4},
        {file_type::txt, 0, ',', "\"ab\r\n", 1, 0, "ab", 1},           // an open quote ends at the line end
        {file_type::txt, 0, ',', "\"a,b\"x,c\r\n", 2, 0, "c", 7},      // bytes after the closing quote skip
        // A record without its line end runs to its last byte.
        {file_type::txt, 0, ',', "abc", 1, 0, "abc", 0},
        {file_type::txt, 0, ',', "a\r", 1, 0, "a\r", 0},
        {file_type::txt, 0, ',', "\r\n", 1, 0, "", -1},
        {file_type::txt, 0, ',', "x", 1, 0, "x", 0},
        {file_type::txt, 0, ',', "x", 2, 0, "", -1},
        {file_type::txt, 0, ',', "", 1, 0, "", -1},
        // Only the last CR LF is the line end; the fields of other types run to the end.
        {file_type::txt, 0, ',', "a,b\r\n\r\n", 2, 0, "b\r\n", 2},
        {file_type::fix, 0, ',', "a,b\r\n", 2, 0, "b\r\n", 2},
        // VS, RV and CVS: after the length header, before the RV trailer and CVS padding.
        {file_type::vs, 0, ',', "x:00 03 61 2C 62", 2, 0, "b", 4},
        {file_type::rv, 1, ',', "x:03 61 2C 62 21", 2, 0, "b", 3},
        {file_type::cvs, 2, ',', "x:00 03 61 2C 62 00 00 00", 2, 0, "b", 4},
    });
}

// Delimiters and quotes at every place of the words the scan reads at once, in records
// long and short: each field is where a byte-by-byte walk finds it (a quote opens or
// closes a stretch whose delimiters belong to the field; a field that begins with a
// quote is the bytes up to the next quote).
TEST(Locate, DelimitedAgainstAByteWalk) {
    auto walk = [](const std::string& r, std::int32_t n, char d) -> std::pair<std::size_t, std::size_t> {
        const std::size_t end = r.size() >= 2 && r.compare(r.size() - 2, 2, "\r\n") == 0 ? r.size() - 2 : r.size();
        std::size_t p = 0;
        bool quoted = false;
        for (std::int32_t k = n - 1; k > 0; ++p) {
            if (p >= end) return {end, 0};
            if (r[p] == '"') quoted = !quoted;
            else if (r[p] == d && !quoted) --k;
        }
        const char stop = p < end && r[p] == '"' ? '"' : d;
        if (stop == '"') ++p;
        std::size_t q = p;
        while (q < end && r[q] != stop) ++q;
        return {p, q - p};
    };
    std::uint64_t x = 11;
    const char alphabet[] = "ab,,,;\"x";
    for (int i = 0; i < 4000; ++i) {
        std::string r;
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t len = (x >> 33) % 48;
        const bool quotes = (x >> 20) % 3 == 0;
        for (std::size_t k = 0; k < len; ++k) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            char c = alphabet[(x >> 40) % 8];
            if (c == '"' && !quotes) c = 'q';
            r.push_back(c);
        }
        if (i % 2) r += "\r\n";
        for (const char d : {',', ';'}) {
            ct::reset();
            gv.file_type = file_type::txt;
            gv.field_delim = std::uint8_t(d);
            const ct::field rec(r);
            for (std::int32_t n = 1; n <= 20; ++n) {
                const field_ref f = s_locate_field(rec.p(), rec.n(), n, 0);
                const auto [at, flen] = walk(r, n, d);
                ASSERT_EQ(f.p - rec.p(), std::ptrdiff_t(at)) << r << " field " << n << " delim " << d;
                ASSERT_EQ(f.len, flen) << r << " field " << n << " delim " << d;
            }
        }
    }
}

// The field bytes end where the line end, RV trailer or CVS padding begins.
TEST(Locate, FieldsEndBeforeTheLineEnd) {
    run({
        {file_type::txt, 0, ',', "a,12\r\n", 1, 5, "a,12", 0},         // TXT positional over the line end
        {file_type::txt, 0, ',', "a\r\n", 1, 5, "a", 0},
        {file_type::txt, 0, ',', "a\r\n", 2, 1, "", -1},
        {file_type::txt, 0, ',', "abc\r\n", 2, len_to_zero_byte, "bc", 1},
        {file_type::rv, 1, ',', "x:02 41 42 21", 1, 5, "AB", 1},      // RV: not its trailing byte
        {file_type::rv, 2, ',', "x:02 00 41 42 21 21", 1, 5, "AB", 2},
        {file_type::cvs, 2, ',', "x:00 03 41 42 43 00 00 00", 1, 9, "ABC", 2},   // CVS: not the padding
        {file_type::cvs, 2, ',', "x:F0 01 41 00", 1, 9, "A", 2},       // top bits of the length ignored
        {file_type::cvs, 4, ',', "x:00 00 00 02 41 42 00 00", 1, 9, "AB", 4},
        {file_type::rv, 1, ',', "x:09 41", 1, 5, "A", 1},             // a length past the record: cut there
    });
    struct gp_row {
        const char* term;
        const char* rec;
        std::int32_t pos, len;
        const char* expected;
    };
    const gp_row gp[] = {
        {"\n", "a,12\n", 2, 0, "12"},       {"\n", "a,12\r\n", 2, 0, "12"},      // CR LF lines read with a LF terminator
        {"\n", "a,12\r\r\n", 2, 0, "12\r"}, {"\n", "a,12", 2, 0, "12"},           // no terminator: to the end
        {"\n", "a\n", 1, 5, "a"},           {"\n", "a\r\n", 1, 5, "a"},
        {"\r\n", "a,12\r\n", 2, 0, "12"},   {";;", "a,12;;", 2, 0, "12"},
        {";;", "a,12;", 2, 0, "12;"},       {"", "a,12\n", 2, 0, "12\n"},  // no terminator given: the record is all fields
    };
    for (const gp_row& r : gp) {
        ct::reset();
        gv.file_type = file_type::gp;
        gv.field_delim = ',';
        gv.gp_rec_end_len = std::int32_t(std::strlen(r.term));
        std::memcpy(gv.gp_rec_end, r.term, std::size_t(gv.gp_rec_end_len));
        const ct::field rec(ct::bytes(r.rec));
        const field_ref f = s_locate_field(rec.p(), rec.n(), r.pos, r.len);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.p), f.len), r.expected) << r.term << " " << r.rec;
    }
}

// DELI(BLANK): a field begins at the first blank after the non-blanks of the one
// before, its leading blanks part of it; SKIP drops them, in either delimiter mode.
TEST(Locate, BlankSeparated) {
    struct row {
        std::uint8_t blanks, skip;
        std::uint8_t delim;
        const char* rec;
        std::int32_t n;
        const char* field;
    };
    const row rows[] = {
        {1, 0, ',', "ab  cd\tef\r\n", 1, "ab"},
        {1, 0, ',', "ab  cd\tef\r\n", 2, "  cd"},
        {1, 0, ',', "ab  cd\tef\r\n", 3, "\tef"},
        {1, 0, ',', "ab  cd\tef\r\n", 4, ""},
        {1, 0, ',', "  lead x\r\n", 1, "  lead"},
        {1, 0, ',', "  lead x\r\n", 2, " x"},
        {1, 0, ',', "a,b c\r\n", 1, "a,b"},  // the delimiter means nothing here
        {1, 0, ',', "trail  \r\n", 2, "  "},  // blanks at the end make a field of blanks
        {1, 0, ',', "x\"y z\r\n", 1, "x\"y"},  // nor do quotes
        {1, 1, ',', "ab  cd\tef\r\n", 2, "cd"},
        {1, 1, ',', "  lead x\r\n", 1, "lead"},
        {1, 1, ',', "trail  \r\n", 2, ""},
        {0, 1, ',', "a,  b,c\r\n", 2, "b"},
        {0, 1, ',', "a, \"b,c\"\r\n", 2, "b,c"},
        {0, 0, ',', "a,  b,c\r\n", 2, "  b"},
        {1, 0, ',', "", 1, ""},
        {1, 0, ',', "   ", 1, "   "},
        {1, 0, ',', "a\nb c", 2, "\nb"},  // a LF inside a record is a blank too
    };
    for (const row& r : rows) {
        ct::reset();
        gv.file_type = file_type::txt;
        gv.field_blanks = r.blanks;
        gv.field_skip_blanks = r.skip;
        gv.field_delim = r.delim;
        const ct::field rec(ct::bytes(r.rec));
        const field_ref f = s_locate_field(rec.p(), rec.n(), r.n, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.p), f.len), r.field) << r.rec << " #" << r.n;
        if (f.len) { EXPECT_TRUE(f.p >= rec.p() && f.p + f.len <= rec.p() + rec.n()); }
    }
}

// SPAN keys as the sort command finds them (the cases its --debug marks): blank-separated
// fields with their leading blanks, or fields between delimiters with no quoting;
// characters counted from the field's start (after its blanks with B); an end before the
// start, or a start past the line, is empty.
TEST(Locate, Spans) {
    struct span_row {
        std::uint8_t delim;   // 0: blank-separated
        const char* rec;
        key_span s;
        const char* expected;
    };
    const span_row rows[] = {
        {':', "ab:cdef  gh\r\n", {1, 1, 1, 5, 0, 0}, "ab:cd"},   // the end counts past its field's end
        {':', "ab:cdef  gh\r\n", {1, 3, 1, 1, 0, 0}, ""},
        {':', "ab:cdef  gh\r\n", {2, 5, 2, 0, 0, 0}, "  gh"},
        {':', "  x  yz w\r\n", {2, 5, 2, 0, 0, 0}, ""},
        {':', "a::\"b:c\"\r\n", {3, 1, 0, 0, 0, 0}, "\"b:c\""},     // quotes mean nothing
        {':', "a::\"b:c\"\r\n", {3, 1, 3, 0, 0, 0}, "\"b"},
        {0, "ab:cdef  gh\r\n", {2, 1, 2, 0, 0, 0}, "  gh"},
        {0, "ab:cdef  gh\r\n", {2, 1, 2, 0, 1, 0}, "gh"},
        {0, "ab:cdef  gh\r\n", {2, 2, 2, 3, 1, 1}, "h"},
        {0, "  x  yz w\r\n", {2, 2, 2, 3, 1, 1}, "z "},
        {0, "  x  yz w\r\n", {2, 2, 2, 3, 1, 0}, ""},
        {0, "ab:cdef  gh\r\n", {1, 9, 2, 1, 0, 0}, ""},
        {0, "  x  yz w\r\n", {3, 1, 0, 0, 0, 0}, " w"},           // to the end of the line
        {0, "  x  yz w\r\n", {2, 1, 0, 0, 0, 0}, "  yz w"},
        {0, "  x  yz w\r\n", {2, 1, 1, 0, 0, 0}, ""},            // the end before the start
        {0, "  x", {9, 1, 9, 0, 0, 0}, ""},
    };
    for (const span_row& r : rows) {
        ct::reset();
        gv.deli_given = r.delim != 0;
        gv.field_delim = r.delim;
        gv.spans.count = 1;
        gv.spans.e[0] = r.s;
        const ct::field rec(r.rec);
        const field_ref f = s_locate_field(rec.p(), rec.n(), 0, len_span);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.p), f.len), r.expected)
            << r.rec << " span " << r.s.f1 << "." << r.s.c1 << "," << r.s.f2 << "." << r.s.c2;
        EXPECT_TRUE(f.p >= rec.p() && f.p + f.len <= rec.p() + rec.n());
    }
}

// DELI(..., NOQUOTE): every delimiter separates, a quote is a byte like any other.
TEST(Locate, DelimitedWithoutQuotes) {
    ct::reset();
    gv.field_delim = ',';
    gv.field_no_quote = 1;
    const ct::field rec("a,\"b,c\",d\r\n");
    const char* const want[] = {"a", "\"b", "c\"", "d", ""};
    for (int n = 1; n <= 5; ++n) {
        const field_ref f = s_locate_field(rec.p(), rec.n(), n, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.p), f.len), want[n - 1]) << n;
    }
}

// RFC keys: the value of a field (its quotes removed, doubled quotes single) or of a span
// (the values joined by the delimiter, positions counting value bytes), made apart from
// the record; s_locate_field gives the bytes as they stand, always inside the record.
TEST(Locate, RfcValues) {
    struct row {
        const char* rec;
        std::int32_t pos;        // a field number, or with a span 0
        key_span span;           // used when pos is 0
        const char* value;       // what the key compares
        const char* located;     // s_locate_field's bytes
    };
    const key_span whole2{2, 1, 2, 0, 0, 0};
    const row rows[] = {
        {"a,\"b,c\",d\n", 2, {}, "b,c", "b,c"},
        {"a,\"b\"\"c\",d\r\n", 2, {}, "b\"c", "b\"\"c"},
        {"a,\"b\nc\",d\n", 3, {}, "d", "d"},
        {"a,\"x\"y,d\n", 2, {}, "xy", "x"},               // bytes after the closing quote are value too
        {"a,b\"c,d\n", 2, {}, "b\"c", "b\"c"},            // a quote inside a field is data
        {"a,,\n", 2, {}, "", ""},
        {"a,,\n", 3, {}, "", ""},
        {"a\n", 2, {}, "", ""},
        {"a,\"open", 2, {}, "open", "open"},              // up to the end of the fields
        {"a,\"", 2, {}, "", ""},
        {"a,\"\"\"", 2, {}, "\"", "\"\""},
        {"a,\"b,c\",d\n", 0, whole2, "b,c", "\"b,c\""},
        {"a,\"b,c\",d\n", 0, {2, 1, 0, 0, 0, 0}, "b,c,d", "\"b,c\",d"},
        {"a,\"\"\"b\",d\n", 0, {2, 2, 2, 0, 0, 0}, "b", "\"\"b\""},
        {"a,\"xyz\",d\n", 0, {2, 2, 2, 2, 0, 0}, "y", "x"},   // the bytes as they stand: from the quote
        {"a,\"xy\",d\n", 0, {2, 2, 3, 1, 0, 0}, "y,d", "xy\",d"},
        {"a,\" x\",d\n", 0, {2, 1, 2, 0, 1, 0}, "x", "\" x\""},  // blanks skipped inside the value
        {"a,xy\n", 0, {2, 5, 0, 0, 0, 0}, "", ""},                 // past the end: empty
        {"a,xy\n", 0, {3, 1, 2, 0, 0, 0}, "", ""},                 // ends before it begins
        {"a,\"xy\"\n", 0, {1, 1, 4, 0, 0, 0}, "a,xy", "a,\"xy\""}, // no field 4: to the end
    };
    for (const row& r : rows) {
        ct::reset();
        gv.file_type = file_type::rfc;
        gv.field_delim = ',';
        std::int32_t pos = r.pos, len = 0;
        if (pos == 0) {
            gv.spans.e[0] = r.span;
            gv.spans.count = 1;
            len = len_span;
        }
        const ct::field rec(ct::bytes(r.rec));
        key_value_room room;
        const field_ref v = s_key_value(gv, rec.p(), rec.n(), pos, len, room);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.p), v.len), r.value) << r.rec << " " << r.pos;
        const field_ref f = s_locate_field(rec.p(), rec.n(), pos, len);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.p), f.len), r.located) << r.rec << " " << r.pos;
        EXPECT_TRUE(f.p >= rec.p() && f.p + f.len <= rec.p() + rec.n());
    }
    // A value longer than the room's own bytes is made in memory of its own.
    ct::reset();
    gv.file_type = file_type::rfc;
    const std::string big = "a,\"" + std::string(300, 'x') + "\"\"y\"\n";
    const ct::field rec(big);
    key_value_room room;
    const field_ref v = s_key_value(gv, rec.p(), rec.n(), 2, 0, room);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.p), v.len), std::string(300, 'x') + "\"y");
}
