// s_locate_field over positional fields (file types, record headers, a length up to the
// first zero byte, a record that ends inside the field) and delimited fields (quotes,
// missing fields, records too short for their line end). Records sit in blocks of
// exactly their length.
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
        if (f.len) {
            EXPECT_TRUE(f.p >= rec.p() && f.p + f.len <= rec.p() + rec.n());
        }
        if (r.offset >= 0) {
            EXPECT_EQ(f.p - rec.p(), r.offset) << "rec " << r.rec << " pos " << r.pos;
        }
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
        {file_type::txt, 0, ',', "abc", 1, 0, "a", 0},                  // the last two bytes are never data
        // Records shorter than the line end have no fields and nothing is read.
        {file_type::txt, 0, ',', "\r\n", 1, 0, "", -1},
        {file_type::txt, 0, ',', "x", 1, 0, "", -1},
        {file_type::txt, 0, ',', "x", 2, 0, "", -1},
        {file_type::txt, 0, ',', "", 1, 0, "", -1},
    });
}
