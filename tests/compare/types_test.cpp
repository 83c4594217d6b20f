// The compare rules of every field type, one table per family: (type, operand A,
// operand B, width, expected result). A width of 0 in a row means "the larger length
// of the two", which is how the record comparison calls the routines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "helpers.h"

namespace {
using namespace ftype;

struct row {
    std::uint8_t type;
    const char* a;
    const char* b;
    std::uint32_t n;   // 0: the larger length
    int expected;      // 0 equal, 1 A greater, 2 A smaller
};

void run_table(const std::vector<row>& rows) {
    for (const row& r : rows) {
        const ct::field a(ct::bytes(r.a)), b(ct::bytes(r.b));
        const std::uint32_t n = r.n ? r.n : (a.n() > b.n() ? a.n() : b.n());
        EXPECT_EQ(type_compare[r.type](a.p(), a.n(), b.p(), b.n(), n), r.expected)
            << "type " << int(r.type) << " A=" << r.a << " B=" << r.b << " n=" << n;
        // Swapped operands give the opposite answer.
        const int back = r.expected == 0 ? 0 : 3 - r.expected;
        EXPECT_EQ(type_compare[r.type](b.p(), b.n(), a.p(), a.n(), n), back)
            << "swapped: type " << int(r.type) << " A=" << r.a << " B=" << r.b;
    }
}

std::string f32(float v) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(u >> (8 * i));
    return s;
}
std::string f64(double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = char(u >> (8 * i));
    return s;
}
}  // namespace

TEST(Types, Character) {
    ct::reset();
    run_table({
        {cha, "AB", "ABC", 0, 2},
        {cha, "B", "ABC", 0, 1},
        {cha, "", "", 0, 0},
        {cha, "", "A", 0, 2},
        {cha, "x:80", "x:7f", 0, 1},   // bytes are unsigned
        {cha, "ABC", "ABC", 0, 0},
        {su, "AB", "ABC", 0, 2},
        {su, "x:00", "", 0, 1},
        {alp, "abc", "ABC", 0, 0},
        {alp, " ", "A", 0, 2},
        {alp, "a{", "A[", 0, 1},       // only a to z change case
        {alp, "abc", "ABCD", 0, 2},
        {alp, "x:e9", "x:c9", 0, 1},   // bytes above 127 keep their values
    });
}

TEST(Types, AlternateCollating) {
    ct::reset();
    auto* w = gv.alts_file + 9;
    run_table({{alt, "A", "B", 0, 0}, {alt, "", "XYZ", 0, 0}});   // no table: all equal
    w['A'] = 1;
    w['a'] = 1;
    w['B'] = 2;
    w['C'] = 3;
    run_table({
        {alt, "A B", "AB", 0, 0},     // the blank weighs 0
        {alt, "AB  ", "AB", 0, 0},
        {alt, "   ", "", 0, 0},
        {alt, "   ", "A", 0, 2},
        {alt, "B", "A", 0, 1},
        {alt, "a", "A", 0, 0},        // equal weights are equal bytes
        {alt, "AC", "B", 0, 2},
        {alt, "AB", "A", 0, 1},
        {alt, "A?", "A", 0, 0},
    });
}

TEST(Types, NumericText) {
    ct::reset();
    run_table({
        {num, " 12.5", "9", 0, 1},
        {num, "1e3", "1000", 0, 0},
        {num, "-3", "2", 0, 2},
        {num, "abc", "0", 0, 0},
        {num, "", "0", 0, 0},
        {num, "+5", "5", 0, 0},
        {num, "+-5", "0", 0, 0},
        {num, ".5", "0.5", 0, 0},
        {num, "5.", "5", 0, 0},
        {num, "1e", "1", 0, 0},
        {num, "1e+", "1", 0, 0},
        {num, "12abc", "12", 0, 0},
        {num, "\t7", "7", 0, 0},
        {num, "-0", "0", 0, 0},
        {num, "1e999", "1e308", 0, 1},
        {num, "-1e999", "-1e308", 0, 2},
        {num, "1e-999", "0", 0, 0},
        {num, "0.000000000000000000000000000001", "1e-30", 0, 0},
        {num, "123456789012345678901234567890", "1.2345678901234567890123456789e29", 0, 0},
        {num, "nan", " NaN", 0, 0},
        {num, "NaN", "0", 0, 0},              // N is the EBCDIC plus: "+/" reads as 0
        {num, "nan", "-inf", 0, 2},
        {num, "inf", "1e308", 0, 1},
        {num, "infinity", "inf", 0, 0},
        // EBCDIC texts are found by their own first byte, on either side.
        {num, "x:f1 f2", "12", 0, 0},
        {num, "12", "x:f1 f2", 0, 0},
        {num, "x:60 f5", "-4", 0, 2},
        {num, "x:40 f1 4b f5", "1.5", 0, 0},
        {num, "x:4e f3", "3", 0, 0},
        {num, "x:05 f3", "3", 0, 0},
    });
}

TEST(Types, Address) {
    ct::reset();
    run_table({
        {ip, "9.1.1.1", "10.1.1.1", 0, 2},
        {ip, "10 .1. 1.1 ", "10.1.1.1", 0, 0},
        {ip, "192.168.0.1", "192.168.0.10", 0, 2},
        {ip, "010.001.200.007", "10.1.200.7", 0, 0},
        {ip, "1.2", "0.0.1.2", 0, 0},        // missing groups in front are 000
        {ip, "", "0.0.0.0", 0, 0},
        {ip, "1.2.3.4.5", "255.255.255.255", 0, 1},   // more groups after fewer
        {ip, "1000.1.1.1", "999.1.1.1", 0, 1},        // a long group after 3-byte ones
        {ip, "1.1.1.1000", "1.1.1.999", 0, 1},
        {ip, "1..1.1", "1.0.1.1", 0, 0},
    });
}

TEST(Types, BinaryIntegers) {
    ct::reset();
    run_table({
        {int_, "x:ff ff", "x:01 00", 2, 2},
        {int_, "x:fe ff", "x:ff ff", 2, 2},
        {int_, "x:00 80", "x:ff 7f", 2, 2},
        {w, "x:ff ff", "x:01 00", 2, 1},
        {w, "x:00 01", "x:ff 00", 2, 1},
        {bin, "x:01 00", "x:00 ff", 2, 1},
        {bin, "x:01 02 03", "x:01 02 04", 2, 0},   // only n bytes count
        {fi, "x:ff 00", "x:00 01", 2, 2},
        {fi, "x:80 00", "x:ff ff", 2, 2},
        // Fields of different lengths at the larger width: the value is kept.
        {bin, "x:05", "x:00 05", 0, 0},
        {bin, "x:06", "x:00 05", 0, 1},
        {bin, "", "x:00 00", 0, 0},
        {w, "x:05", "x:05 00", 0, 0},
        {int_, "x:ff", "x:ff ff", 0, 0},
        {int_, "x:7f", "x:80 00", 0, 2},   // 127 against 128
        {int_, "", "x:00 00", 0, 0},
        {fi, "x:ff", "x:ff ff", 0, 0},
        {fi, "x:80", "x:ff 7f", 0, 1},
        // A width larger than both operands reads nothing past them.
        {bin, "x:01", "x:02", 4, 2},
        {int_, "x:ff", "x:01", 4, 2},
    });
}

TEST(Types, PackedAndZoned) {
    ct::reset();
    run_table({
        {pd, "x:01 2d", "x:00 5c", 2, 2},
        {pd, "x:01 2d", "x:00 5d", 2, 2},
        {pd, "x:01 2c", "x:01 2f", 2, 2},   // the sign half takes part
        {pd, "x:5c", "x:00 5c", 0, 0},
        {pd, "x:5d", "x:01 0d", 0, 1},
        {zd, "123", "12\x73", 0, 1},
        {zd, "12\x73", "12\x74", 0, 1},     // two negatives: reversed
        {sti, "123", "12\x73", 0, 1},
        {zd, "12\x33", "12\xc3", 0, 2},     // both positive: zones take part
        {zd, "12", "012", 0, 0},            // a short field gets "0" in front
        {zd, "12\x03", "123", 0, 2},        // zone 0 counts as positive
        {zd, "12\xd3", "12\x23", 0, 2},     // negatives D and 2: reversed bytes
        {sli,
         "\x71"
         "23",
         "123", 0, 2},
        {sli,
         "\x41"
         "23",
         "\x71"
         "23",
         0, 1},
        {sli,
         "\xd1"
         "23",
         "123", 0, 1},    // zone D is positive here
        {sli, "1", "10", 0, 0},
        {sts, "123-", "001+", 4, 2},
        {sts, "050-", "120-", 4, 1},
        {t, "123-", "001+", 4, 2},
        {t, "12-", "012-", 0, 0},
        {sts, "", "0+", 0, 0},
        {sts, "", "", 0, 0},
    });
}

TEST(Types, Floating) {
    ct::reset();
    const std::string qnan32 = "x:00 00 c0 7f", qnan32b = "x:01 00 c0 ff";
    struct frow {
        std::uint8_t type;
        std::string a, b;
        int expected;
    };
    const std::vector<frow> rows = {
        {e, f32(1.5f), f32(2.0f), 2},
        {e, f32(-0.0f), f32(0.0f), 0},
        {e, f32(-1.0f), f32(0.5f), 2},
        {e, ct::bytes(qnan32), f32(-INFINITY), 2},
        {e, ct::bytes(qnan32), ct::bytes(qnan32b), 0},
        {fl, f64(1.5), f64(1.25), 1},
        {fl, f64(-0.0), f64(0.0), 0},
        {fl, f32(1.5f), f64(1.5), 0},          // 4 against 8 bytes: by value
        {fl, f32(0.1f), f64(0.1), 1},
        {e, "ABCDEF", "ABCDEG", 2},            // other widths: as bytes
        {e, "ABCDEF", "ABCDE", 1},
        {e, f32(1e30f), "ABCDEF", 2},          // numbers before other widths
        {e, "", f32(-INFINITY), 1},
    };
    for (const frow& r : rows) {
        const ct::field a(r.a), b(r.b);
        EXPECT_EQ(ct::compare(r.type, a, b), r.expected) << "row " << (&r - rows.data());
        EXPECT_EQ(ct::compare(r.type, b, a), r.expected ? 3 - r.expected : 0) << "row " << (&r - rows.data());
    }
}

TEST(Types, Mvt) {
    ct::reset();
    run_table({
        {mvt, "x:0f 05", "x:50 00 00 00 00 01", 0, 0},
        {mvt, "x:1f 05", "x:50 00 00 00 00 01", 0, 2},
        {mvt, "x:0f ff", "x:25 50 00 00 00 03", 0, 0},
        {mvt, "x:0f 0a", "x:10 00 00 00 00 02", 0, 0},
        {mvt, "x:0f 00", "x:00 00 00 00 00 01", 0, 0},
        {mvt, "x:12 00 40 00 00 03", "x:12 00 30 00 00 03", 0, 1},
        {mvt, "x:99 00 00 00 00 02", "x:10 00 00 00 00 03", 0, 2},   // the scale first
        {mvt, "x:12 00 00 00 00 81", "x:13 00 00 00 00 81", 0, 1},   // negatives reversed
        {mvt, "x:1f 00", "x:0f 00", 0, 2},                           // the sign first
        // Flagged against unflagged.
        {mvt, "x:12 00 00 00 00 40", "x:99 00 00 00 00 05", 0, 1},   // scale 0, digits: larger
        {mvt, "x:00 12 00 00 00 40", "x:10 00 00 00 00 01", 0, 2},   // scale 0, first byte 0
        {mvt, "x:12 00 00 00 00 45", "x:10 00 00 00 00 01", 0, 2},   // scale 5: smaller
        {mvt, "x:12 00 00 00 00 43", "x:12 00 00 00 00 42", 0, 1},   // both flagged: scale
        // The one family the rules cannot order both ways: a flagged value of scale 0
        // (first digit byte not 0) stays above every unflagged value, and so above
        // flagged values of any scale.
        {mvt, "x:12 00 00 00 00 40", "x:12 00 00 00 00 45", 0, 1},
        {mvt, "x:12 00 00 00 00 40 ff ff", "x:12 00 00 00 00 40", 0, 0},   // past 6 bytes
    });
}

TEST(Types, SpAndDpHaveNoOrder) {
    EXPECT_EQ(type_compare[sp], nullptr);
    EXPECT_EQ(type_compare[dp], nullptr);
    for (int t = 0; t < count_; ++t)
        if (t != sp && t != dp) { EXPECT_NE(type_compare[t], nullptr) << t; }
}

// NUM fields of up to 15 digits without an exponent are read by a short way: each reads
// as exactly the same number as its digits written with an exponent, which the full
// reader takes, and as the neighbours of that number do not.
TEST(Types, ShortDecimalsReadAsTheFullReaderReadsThem) {
    std::uint64_t x = 99;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + int(next() % 15), frac = int(next() % (digits + 1));
        std::string d;
        for (int k = 0; k < digits; ++k) d.push_back(char('0' + next() % 10));
        const std::string sign = next() % 3 == 0 ? "-" : next() % 5 == 0 ? "+" : "";
        const std::string text = (next() % 4 == 0 ? "  " : "") + sign + d.substr(0, std::size_t(digits - frac)) +
                                 (frac         ? "." + d.substr(std::size_t(digits - frac))
                                  : next() % 2 ? "."
                                               : "");
        const std::string full = (sign == "-" ? "-" : "") + d + "e-" + std::to_string(frac);
        ASSERT_EQ(ct::compare(num, ct::field(text), ct::field(full)), 0) << text << " against " << full;
        ASSERT_EQ(ct::compare(num, ct::field(text + "x5"), ct::field(full)), 0) << "reading stops at the x";
    }
    const std::vector<row> edges = {
        {num, "0.1", "1e-1", 0, 0},
        {num, "999999999999999", "999999999999999e0", 0, 0},
        {num, "9007199254740993", "9007199254740993e0", 0, 0},
        {num, "-0.0", "-0e0", 0, 0},
        {num, "12.5e1", "125", 0, 0},
        {num, "1.2.3", "1.2", 0, 0},
        {num, "0.30000000000000004", "0.3", 0, 1},
        {num, "1E2", "100", 0, 0},
    };
    for (const row& r : edges) EXPECT_EQ(ct::compare(r.type, ct::field(r.a), ct::field(r.b)), r.expected) << r.a << " " << r.b;
}
