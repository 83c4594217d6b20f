// Literal conversion of every type, with its failures, and the EBCDIC tables.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "helpers.h"

namespace {
using namespace ftype;

struct conv_row {
    std::uint8_t type;
    const char* text;
    std::int32_t L;
    bool ok;
    const char* expected;   // bytes at the start of the literal area after success
};

// The literal area as the condition parser holds it: 54 bytes, cleared, then the text.
struct lit_area {
    std::uint8_t b[54] = {};
    explicit lit_area(const char* t) { std::memcpy(b, t, std::strlen(t)); }
};
}  // namespace

TEST(Convert, EveryTypeAndWidth) {
    ct::reset();
    const std::vector<conv_row> rows = {
        {int_, "300", 2, true, "x:2c 01"},
        {bin, "300", 2, true, "x:01 2c"},
        {int_, "300", 3, false, ""},
        {int_, "-1", 4, true, "x:ff ff ff ff"},
        {int_, "-32768", 2, true, "x:00 80"},
        {w, "65535", 2, true, "x:ff ff"},
        {w, "70000", 4, true, "x:70 11 01 00"},
        {fi, "-2", 2, true, "x:ff fe"},
        {fi, "-2147483648", 4, true, "x:80 00 00 00"},
        {bin, "4294967295", 4, true, "x:ff ff ff ff"},
        {bin, "+7", 2, true, "x:00 07"},
        {bin, "12xy", 2, true, "x:00 0c"},      // reading stops at the first non-digit
        {w, "abc", 2, true, "x:00 00"},         // no digit reads as 0
        // A value that its field cannot hold is refused, not cut to its low bytes.
        {int_, "70000", 2, false, ""},
        {bin, "-32769", 2, false, ""},
        {bin, "4294967296", 4, false, ""},
        {fi, "-2147483649", 4, false, ""},
        {w, "99999999999999999999", 4, false, ""},
        {bin, "5", 8, false, ""},
        {w, "5", 0, false, ""},
        // Floating: 4 and 8 bytes convert, other widths keep the text.
        {e, "1.5", 6, true, "1.5"},
        {fl, "abc", 3, true, "abc"},
        // Text unchanged.
        {cha, "A,B", 3, true, "A,B"},
        {alp, "abc", 10, true, "abc"},
        {num, "12.5", 4, true, "12.5"},
        {sts, "12-", 3, true, "12-"},
        {ip, "1.2.3.4", 7, true, "1.2.3.4"},
        {sp, "X", 1, true, "X"},
        {dp, "X", 1, true, "X"},
        // Types without literals.
        {su, "A", 1, false, ""},
        {sli, "1", 1, false, ""},
        {sti, "1", 1, false, ""},
        {zd, "1", 1, false, ""},
        {t, "1-", 2, false, ""},
        {pd, "1", 1, false, ""},
        {alt, "A", 1, false, ""},
        {mvt, "1", 6, false, ""},
    };
    for (const conv_row& r : rows) {
        lit_area lit(r.text);
        gv.err_flag = r.ok ? 1 : 0;   // a conversion sets the flag either way
        type_convert[r.type](lit.b, r.L);
        EXPECT_EQ(gv.err_flag, r.ok ? 0 : 1) << "type " << int(r.type) << " text " << r.text << " L " << r.L;
        if (!r.ok || gv.err_flag) continue;
        const std::string want = ct::bytes(r.expected);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(lit.b), want.size()), want) << "type " << int(r.type) << " " << r.text;
    }
}

TEST(Convert, Floating) {
    ct::reset();
    lit_area d("1.5");
    type_convert[fl](d.b, 8);
    EXPECT_EQ(gv.err_flag, 0);
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | d.b[i];
    EXPECT_EQ(std::bit_cast<double>(u), 1.5);

    lit_area f("0.1");
    type_convert[e](f.b, 4);
    EXPECT_EQ(gv.err_flag, 0);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | f.b[i];
    EXPECT_EQ(std::bit_cast<float>(v), 0.1f);   // rounded once, straight to single

    lit_area g("-2.5e3");
    type_convert[e](g.b, 4);
    v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | g.b[i];
    EXPECT_EQ(std::bit_cast<float>(v), -2500.0f);

    // A converted literal compares with a field of its type.
    const std::string field = ct::bytes("x:00 00 c0 3f");   // 1.5f
    lit_area h("1.5");
    type_convert[e](h.b, 4);
    EXPECT_EQ(type_compare[e](h.b, 4, reinterpret_cast<const std::uint8_t*>(field.data()), 4, 4), 0);
}

TEST(Ebcdic, TablesAreInverse) {
    for (int h = 0; h < 256; ++h) {
        EXPECT_EQ(from_ebcdic[to_ebcdic[h]], h);
        EXPECT_EQ(to_ebcdic[from_ebcdic[h]], h);
    }
    // Rows of the table, and code page 037 for the printable characters.
    EXPECT_EQ(to_ebcdic[0x04], 0x37);
    EXPECT_EQ(to_ebcdic[0x14], 0xB6);
    EXPECT_EQ(to_ebcdic[' '], 0x40);
    EXPECT_EQ(to_ebcdic['0'], 0xF0);
    EXPECT_EQ(to_ebcdic['A'], 0xC1);
    EXPECT_EQ(to_ebcdic['Z'], 0xE9);
    EXPECT_EQ(to_ebcdic['a'], 0x81);
    EXPECT_EQ(to_ebcdic['['], 0xBA);
    EXPECT_EQ(to_ebcdic['|'], 0x4F);
    EXPECT_EQ(to_ebcdic[0x80], 0x68);
    EXPECT_EQ(to_ebcdic[0x9F], 0x07);
    EXPECT_EQ(to_ebcdic[0xE0], 0x74);
    EXPECT_EQ(to_ebcdic[0xFF], 0xFF);
}

TEST(Ebcdic, InPlaceUpToTheZeroByte) {
    std::uint8_t text[] = {'A', 'B', '1', 0, 'C', 0};
    s_to_ebcdic(text);
    EXPECT_EQ(text[0], 0xC1);
    EXPECT_EQ(text[1], 0xC2);
    EXPECT_EQ(text[2], 0xF1);
    EXPECT_EQ(text[4], 'C');   // after the zero byte: untouched
    s_from_ebcdic(text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "AB1");
    EXPECT_EQ(text[4], 'C');
}
