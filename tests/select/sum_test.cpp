// Summation: the nine sum types on held and new fields, the bounds of a SUM field, very
// long fields, the decimal routines against an integer reference, and whole jobs that
// total key groups in memory and through work files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/keywords.h"
#include "lang/lang.h"
#include "platform/platform.h"
#include "select/select.h"
#include "support.h"

namespace {
// Turns hex text into raw bytes, zero bytes included. Blanks may stand between bytes, but each
// byte needs both its digits side by side, because the loop takes two characters at a time.
std::string h(const char* hex) {
    std::string s;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        s += char(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return s;
}
// Used on both sides of a comparison so that a failure shows readable bytes. The loop variable is
// unsigned because a negative char would be widened and printed as FFFFFFxx.
std::string hex_of(const std::string& s) {
    std::string r;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}
// Shifting the bits out makes the byte order independent of the machine. 1.5 becomes six zero
// bytes followed by F8 3F.
std::string le_double(double v) {
    std::string s(8, '\0');
    auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) s[i] = char(u >> (8 * i));
    return s;
}
std::string le_float(float v) {
    std::string s(4, '\0');
    auto u = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) s[i] = char(u >> (8 * i));
    return s;
}
// Looks up the type number by name, so the tests don't depend on the order of the table. Byte 0 of
// the table is the entry width; each entry has one leading byte, then letters padded with blanks.
// With a width of 5, entry 2 would start at byte 11 and its letters would fill bytes 12 to 15.
std::uint8_t sum_type(const char* name) {
    const auto& t = kw_sum_types;
    for (std::size_t i = 0; i < kw_count(t); ++i) {
        std::string letters(reinterpret_cast<const char*>(&t[1 + i * t[0] + 1]), t[0] - 1);
        letters.erase(letters.find_last_not_of(' ') + 1);
        if (letters == name) return std::uint8_t(i);
    }
    // An unknown name marks the test as failed but lets it run on with type 0, so later mismatches
    // in the same test may only follow from this one.
    ADD_FAILURE() << "no sum type " << name;
    return 0;
}

// s_sum_record on one held record, as the duplicate step calls it.
struct sum_unit : ::testing::Test {
    // Storage for the held record, to which gv.dup_buf points. hold() copies into it without a
    // length check, so test records must not exceed 8000 bytes.
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(8000);

    void SetUp() override {
        // Each test starts from a fresh global state, since the summation takes its file type,
        // field list and held record from gv and not from arguments.
        gv = job_state{};
        gv.file_type = file_type::txt;
        gv.dup_on = 1;
        gv.dupo = 1;
        gv.sum_given = 1;
        gv.dup_buf = buf.data();
        gv.dup_buf_size = std::uint32_t(buf.size());
        gv.dup_buf_cap = gv.dup_buf_size;
        gv.data_area_size = 7'000'000;   // every record here lies in a data area
    }
    // Runs before the fixture and its buffer are destroyed, so gv is not left pointing at freed
    // memory.
    void TearDown() override { gv = job_state{}; }

    // Replaces the field list of the previous call. Only the first count entries are valid; older
    // ones may remain behind them.
    void fields(std::vector<sum_field> f) {
        gv.sum_fields.count = std::uint32_t(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) gv.sum_fields.e[i] = f[i];
    }
    // Starts a new group: the record is copied to the front of the buffer and the held element set
    // to its address and length. A test can call it repeatedly to begin again with other data.
    void hold(const std::string& rec) {
        std::memcpy(buf.data(), rec.data(), rec.size());
        elem_set(gv.held_elem, buf.data(), std::uint32_t(rec.size()), 1, false);
        gv.dup_held = 1;
    }
    // The record is taken by value, so the element points to a private, writable copy. That copy
    // ends with this call, so the total has to be in the held record by then.
    void add(std::string rec) {
        rec_elem e;
        elem_set(e, reinterpret_cast<std::uint8_t*>(rec.data()), std::uint32_t(rec.size()), 2, true);
        s_sum_record(e);
    }
    // Takes the length from the held element and not from the buffer, so zero bytes inside the
    // record are kept and leftovers of a longer earlier record are not shown.
    std::string held() const { return std::string(reinterpret_cast<const char*>(buf.data()), elem_len(gv.held_elem)); }
    // One field covering the whole record.
    std::string sum(const char* type, const std::string& a, const std::string& b) {
        // The field length comes from the held record. The new record must be at least as long, or
        // the field would reach past it and not be added.
        fields({{1, std::int32_t(a.size()), sum_type(type)}});
        hold(a);
        add(b);
        return held();
    }
};

struct arith_case {
    const char* type;
    std::string held, add, want;
};

TEST_F(sum_unit, arithmetic_of_every_sum_type) {
    // BIN carries from the last byte towards the first and INT the other way: FF 00 plus 01 00 is
    // 255 + 1, giving 00 01. A PD total gets sign half C or D whatever the operands had, so 12 3F
    // plus 00 1F gives 12 4C. NUM keeps the decimals and width of the held field and fills it with
    // asterisks when the total doesn't fit, as 999 + 1 in three characters.
    const std::vector<arith_case> cases = {
        {"BIN", h("00 05"), h("00 07"), h("00 0C")},
        {"BIN", h("FF FF"), h("00 02"), h("00 01")},          // -1 + 2
        {"BIN", h("80 00"), h("80 00"), h("00 00")},          // overflow wraps
        {"FIX", h("00 00 FF"), h("00 00 01"), h("00 01 00")},
        {"INT", h("05 00"), h("07 00"), h("0C 00")},
        {"INT", h("FF 00"), h("01 00"), h("00 01")},
        {"WOR", h("FF FF"), h("01 00"), h("00 00")},
        {"FL", le_double(1.5), le_double(2.25), le_double(3.75)},
        {"FL", h("01 02 03 04 05 06"), h("01 01 01 01 01 01"), h("01 02 03 04 05 06")},  // 6 bytes: unchanged
        {"EEE", le_float(0.5f), le_float(0.25f), le_float(0.75f)},
        {"EEE", le_double(1e300), le_double(1e300), le_double(2e300)},
        {"ZD", "123", "456", "579"},
        {"ZD", "999", "001", "000"},                           // overflow keeps the low digits
        {"ZD", h("31 32 73"), "200", "077"},                   // -123 + 200
        {"ZD", h("30 30 75"), h("30 31 73"), h("30 31 78")},   // -5 + -13 = -18, sign half kept
        {"ZD", h("F1 F2 F3"), h("F0 F0 D5"), h("F1 F1 F8")},   // EBCDIC: 123 - 5
        {"ZD", h("F1 F2 F3"), "001", h("31 32 F4")},           // zones of the new field, sign of the held
        {"ZD", "5", "4", "9"},
        {"ZD", "5", "5", "0"},
        {"ZD", h("31 32 13"), "123", h("31 32 13")},           // unlisted sign half: not added
        {"ZD", "123", h("31 32 53"), "123"},
        {"ZD", h("3A 32 33"), "001", h("3A 32 33")},           // a half above 9 is no digit
        {"PD", h("12 3C"), h("00 2D"), h("12 1C")},            // +123 - 2
        {"PD", h("00 5D"), h("00 3C"), h("00 2D")},            // -5 + 3
        {"PD", h("12 3F"), h("00 1F"), h("12 4C")},
        {"PD", h("5C"), h("4C"), h("9C")},
        {"PD", h("5C"), h("6D"), h("1D")},
        {"PD", h("99 99 9C"), h("00 00 1C"), h("00 00 0C")},
        {"PD", h("12 33"), h("00 1C"), h("12 33")},            // unlisted sign half: not added
        {"PD", h("1A 3C"), h("00 1C"), h("1A 3C")},
        {"NUM", "  12.50", "   3.25", "  15.75"},
        {"NUM", "0.5", "0.2", "0.7"},
        {"NUM", " 99", " 99", "198"},
        {"NUM", "999", "  1", "***"},
        {"NUM", ".10", ".15", ".25"},                          // the leading zero gives way
        {"NUM", "  5", " -7", " -2"},
        {"NUM", "  10", "1e2 ", " 110"},
        {"NUM", "abc", " 12", " 12"},                          // no number reads as 0
        {"NUM", "inf", "  1", "  1"},
        {"NUM", "9e999", "    1", "*****"},                    // a total past double range
        {"NUM", h("40 F1 F2"), h("40 40 F3"), h("40 F1 F5")},  // EBCDIC
        {"NUM", h("F9 F9 F9"), h("40 40 F1"), h("5C 5C 5C")},
        {"NUM", "***", "  1", "***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex_of(sum(c.type, c.held, c.add)), hex_of(c.want)) << c.type << " " << hex_of(c.held) << "+ " << hex_of(c.add);
}

// 998 + 1 still fits, but the next 1 makes 1000, which needs four characters. The asterisks must
// then be recognised as an overflow mark: read as text that is no number, they would count as 0,
// and adding -50 would produce a plausible but wrong total.
TEST_F(sum_unit, overflowed_total_stays_overflowed_for_the_group) {
    fields({{1, 3, sum_type("NUM")}});
    hold("998");
    add("  1");
    EXPECT_EQ(held(), "999");
    add("  1");
    EXPECT_EQ(held(), "***");
    add("-50");
    EXPECT_EQ(held(), "***");
}

TEST_F(sum_unit, several_fields_in_list_order) {
    // The fields take bytes 1-2, 4-5 and 6-8. The dash at byte 3 and the last character belong to
    // no field, so they must come from the held record: the result ends in "!" and not "?".
    fields({{1, 2, sum_type("ZD")}, {4, 2, sum_type("BIN")}, {6, 3, sum_type("NUM")}});
    hold("12-" + h("00 10") + "1.5!");
    add("30-" + h("00 01") + "2.2?");
    EXPECT_EQ(held(), "42-" + h("00 11") + "3.7!");
}

// Digits follow the field directly, without a separator. Reading on past byte 3 would give 1999 +
// 2888, while the field alone gives 1 + 2 = 3 and leaves 999 as it was.
TEST_F(sum_unit, text_is_read_only_within_its_field) {
    fields({{1, 3, sum_type("NUM")}});
    hold("  1999");
    add("  2888");
    EXPECT_EQ(held(), "  3999");
}

TEST_F(sum_unit, positions_count_from_the_data_of_a_vs_record) {
    // A VS record starts with its 2-byte length; position 1 is the byte after it, as for
    // keys, so a total never lands in the length.
    gv.file_type = file_type::vs;
    fields({{1, 2, sum_type("BIN")}});
    hold(h("00 04 00 05"));
    // 5 + 7 gives 0C in the data bytes. If position 1 were the start of the length, 00 04 would be
    // added to itself and the record would become 00 08 00 05.
    add(h("00 04 00 07"));
    EXPECT_EQ(hex_of(held()), hex_of(h("00 04 00 0C")));
}

// A field is added only if it lies completely inside both records; otherwise the held record stays
// as it was. The rows with 2147483647 have a position plus length beyond the 32-bit signed range,
// so a bounds test that wrapped there would wrongly accept them.
TEST_F(sum_unit, field_outside_either_record_is_not_added) {
    const std::uint8_t bin = sum_type("BIN");
    struct {
        std::int32_t pos, len;
        std::size_t held_len, add_len;
        bool added;
    } rows[] = {
        {3, 2, 4, 4, true},           {3, 2, 4, 3, false},          // new record ends inside the field
        {3, 2, 3, 4, false},          // held record ends inside the field
        {5, 1, 4, 8, false},          // starts past the held record
        {2147483647, 1, 4, 4, false}, {1, 2147483647, 4, 4, false},
    };
    for (const auto& r : rows) {
        fields({{r.pos, r.len, bin}});
        // Every byte is 01, so one added two-byte field turns 01 01 into 02 02, and any stray
        // change elsewhere in the record shows up as well.
        hold(std::string(r.held_len, '\x01'));
        add(std::string(r.add_len, '\x01'));
        const std::string want = r.added ? h("01 01 02 02") : std::string(r.held_len, '\x01');
        EXPECT_EQ(hex_of(held()), hex_of(want)) << r.pos << "," << r.len;
    }
}

TEST_F(sum_unit, fields_of_thousands_of_bytes) {
    fields({{1, 3000, sum_type("ZD")}});
    // Adding 1 to 3000 nines sends a carry through the entire field and out of its top, leaving
    // zeros. The next pair, 7 + 8, checks that a short carry stops after one digit.
    hold(std::string(3000, '9'));
    add(std::string(2999, '0') + "1");
    EXPECT_EQ(held(), std::string(3000, '0'));
    hold(std::string(2999, '0') + "7");
    add(std::string(2999, '0') + "8");
    EXPECT_EQ(held(), std::string(2998, '0') + "15");

    fields({{1, 3000, sum_type("PD")}});
    // 3000 packed bytes hold 5999 digits, all nines here, because the last half byte is the sign.
    // Adding 1 clears them all and leaves only the sign half C.
    hold(std::string(2999, '\x99') + "\x9C");
    add(std::string(2999, '\0') + "\x1C");
    EXPECT_EQ(held(), std::string(2999, '\0') + "\x0C");

    // NUM with 2998 decimals: more than any double carries, written as zeros.
    fields({{1, 3000, sum_type("NUM")}});
    hold("1." + std::string(2998, '0'));
    add("2.5" + std::string(2997, '0'));
    EXPECT_EQ(held(), "3.5" + std::string(2997, '0'));
    // The number stands at the far end of 2990 blanks, so the leading blanks have to be skipped
    // over the full width and the total written back right-aligned.
    hold(std::string(2990, ' ') + "1234567890");
    add(std::string(2999, ' ') + "1");
    EXPECT_EQ(held(), std::string(2990, ' ') + "1234567891");
    hold(std::string(3000, '9'));
    add(std::string(2999, ' ') + "1");
    EXPECT_EQ(held(), std::string(3000, '*')) << "3000 nines read past the range of a double";
}

// The decimal routines against a plain integer sum: nines' complement with end-around
// carry gives the signed sum while it fits, the low digits when it does not, and a
// negative zero when a negative operand cancels out.
struct decimal_ref {
    // A 16-byte PD field has 31 digits, more than a 64-bit integer can hold but well within 128
    // bits.
    __int128 value(bool neg, __int128 mag) const { return neg ? -mag : mag; }
    // Expected (negative, magnitude) of the sum of two fields of `digits` digits.
    std::pair<bool, __int128> sum(bool xn, __int128 x, bool yn, __int128 y, int digits) const {
        __int128 m = 1;
        for (int i = 0; i < digits; ++i) m *= 10;
        const __int128 s = value(xn, x) + value(yn, y);
        const __int128 a = s < 0 ? -s : s;
        // The total fits. A zero counts as negative if either operand was negative: -5 + 5 gives
        // negative zero, while 0 + 0 of two positive fields stays positive.
        if (a < m) return {s < 0 || (s == 0 && (xn || yn)), a};
        // Too large for the field, so only the low digits remain, with the sign of the true sum.
        // With two digits, -99 + -1 = -100 becomes negative 00.
        return {s < 0, a % m};
    }
};

TEST_F(sum_unit, decimal_sums_match_an_integer_reference) {
    // The fixed seed repeats the same 300 rounds per length in every run, so a failure can be
    // reproduced.
    std::mt19937_64 rng(12345);
    const decimal_ref ref;
    const std::uint8_t zd = sum_type("ZD"), pd = sum_type("PD");
    // The sign halves that count as positive and as negative. ZD accepts 3, 4 and 7 as signs too,
    // PD does not, so each type has its own lists.
    const std::uint8_t zd_pos[] = {0x3, 0xA, 0xC, 0xE, 0xF}, zd_neg[] = {0x2, 0x4, 0x7, 0xB, 0xD};
    const std::uint8_t pd_pos[] = {0xA, 0xC, 0xE, 0xF}, pd_neg[] = {0xB, 0xD};
    for (int len = 1; len <= 16; ++len) {
        for (int round = 0; round < 300; ++round) {
            // ZD: len digits.
            {
                bool neg[2];
                __int128 mag[2] = {0, 0};
                std::uint8_t sign[2];
                std::string f[2];
                for (int k = 0; k < 2; ++k) {
                    neg[k] = rng() & 1;
                    sign[k] = neg[k] ? zd_neg[rng() % 5] : zd_pos[rng() % 5];
                    // Each operand gets its own zone, so ASCII and EBCDIC digits also meet in one
                    // sum.
                    const std::uint8_t zone = (rng() & 1) ? 0x30 : 0xF0;
                    // Often all nines or all zeros, to reach overflow and negative zero.
                    const int shape = int(rng() % 4);
                    for (int i = 0; i < len; ++i) {
                        const unsigned d = shape == 0 ? 9 : shape == 1 ? 0 : unsigned(rng() % 10);
                        mag[k] = mag[k] * 10 + d;
                        f[k] += char(zone | d);
                    }
                    // The high half of the last byte carries the sign instead of the zone, so it
                    // is replaced after the digits are complete.
                    f[k].back() = char((sign[k] << 4) | (f[k].back() & 0x0F));
                }
                auto [rn, rm] = ref.sum(neg[0], mag[0], neg[1], mag[1], len);
                std::string want(len, '\0');
                // The total takes its zones from the new field. In a one-digit field this half is
                // really the sign, but then the only byte is the last one and its high half is
                // overwritten below.
                const std::uint8_t zone = std::uint8_t(f[1][0]) & 0xF0;
                for (int i = len - 1; i >= 0; --i, rm /= 10) want[i] = char(zone | int(rm % 10));
                // The held sign half stays if the total has the same sign as the held value;
                // otherwise the new field's half is used. That one then has the right sign,
                // because a total can only differ from the held sign by following the other
                // operand.
                const std::uint8_t s = (rn == neg[0]) ? sign[0] : sign[1];
                want.back() = char((s << 4) | (want.back() & 0x0F));
                fields({{1, len, zd}});
                hold(f[0]);
                add(f[1]);
                ASSERT_EQ(hex_of(held()), hex_of(want)) << "ZD " << hex_of(f[0]) << "+ " << hex_of(f[1]);
            }
            // PD: 2 len - 1 digits.
            {
                // Every byte holds two digits except the last, whose low half is the sign: 3 bytes
                // carry 5 digits.
                const int digits = 2 * len - 1;
                bool neg[2];
                __int128 mag[2] = {0, 0};
                std::string f[2];
                for (int k = 0; k < 2; ++k) {
                    neg[k] = rng() & 1;
                    const std::uint8_t sign = neg[k] ? pd_neg[rng() % 2] : pd_pos[rng() % 4];
                    const int shape = int(rng() % 4);
                    std::vector<unsigned> ds;
                    for (int i = 0; i < digits; ++i) {
                        const unsigned d = shape == 0 ? 9 : shape == 1 ? 0 : unsigned(rng() % 10);
                        mag[k] = mag[k] * 10 + d;
                        ds.push_back(d);
                    }
                    ds.push_back(sign);
                    for (int i = 0; i < len; ++i) f[k] += char((ds[2 * i] << 4) | ds[2 * i + 1]);
                }
                auto [rn, rm] = ref.sum(neg[0], mag[0], neg[1], mag[1], digits);
                std::vector<unsigned> ds(digits + 1);
                for (int i = digits - 1; i >= 0; --i, rm /= 10) ds[i] = unsigned(rm % 10);
                // Unlike ZD, the PD total doesn't keep an operand's sign half: whichever halves
                // went in, D stands for negative and C for positive.
                ds[digits] = rn ? 0xD : 0xC;
                std::string want;
                for (int i = 0; i < len; ++i) want += char((ds[2 * i] << 4) | ds[2 * i + 1]);
                fields({{1, len, pd}});
                hold(f[0]);
                add(f[1]);
                ASSERT_EQ(hex_of(held()), hex_of(want)) << "PD " << hex_of(f[0]) << "+ " << hex_of(f[1]);
            }
        }
    }
}

// ---- whole jobs ----

std::string lines(std::initializer_list<const char*> ls) {
    std::string s;
    for (const char* l : ls) s += std::string(l) + "\r\n";
    return s;
}

// Each group is written as its first record with the totals put in. SUM without a list, or with an
// empty one, still reduces each group to one record but adds nothing, so K stays 05. In "two_keys"
// a group needs both keys equal: A Y is 02 + 03 and A X is 05 + 07. In "with_dupc" the single L
// record is too small a group and is left out.
TEST(sum_job, totals_of_each_key_group) {
    t::temp_dir d;
    struct {
        const char* name;
        std::string ctl, in, out;
    } rows[] = {
        {"one_key", "SORT(1,1,CHA,A) SUM(3,2,ZD)", lines({"K 05", "L 01", "K 07"}), lines({"K 12", "L 01"})},
        {"no_list", "SORT(1,1,CHA,A) SUM", lines({"K 05", "L 01", "K 07"}), lines({"K 05", "L 01"})},
        {"empty_list", "SORT(1,1,CHA,A) SUM()", lines({"K 05", "L 01", "K 07"}), lines({"K 05", "L 01"})},
        {"two_keys", "SORT(1,1,CHA,A,3,1,CHA,D) SUM(5,2,ZD)",
         lines({"A X 05", "B Y 01", "A Y 02", "A X 07", "B Y 10", "A Y 03", "B X 04"}),
         lines({"A Y 05", "A X 12", "B Y 11", "B X 04"})},
        {"num_overflow", "SORT(1,1,CHA,A) SUM(3,3,NUM)", lines({"K 998", "K   1", "K   1", "K -50", "L   7"}),
         lines({"K ***", "L   7"})},
        {"with_dupc", "SORT(1,1,CHA,A) SUM(3,2,ZD) OUTR(1,4,DUPC(2),CRLF)", lines({"K 05", "L 01", "K 07"}), lines({"K 120000002"})},
    };
    for (const auto& r : rows) {
        t::write_file(d / "in.txt", r.in);
        ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", r.ctl), 0u) << r.name;
        EXPECT_EQ(t::read_file(d / "out.txt"), r.out) << r.name;
    }
}

// Fixed records of 700 bytes, each with one field of every kind of sum; CORE(80) makes
// some forty runs and an intermediate merge. Both runs must agree with totals computed
// here in input order.
TEST(sum_job, totals_across_a_spill_match_memory_and_a_reference) {
    constexpr int rec_len = 700, n = 2400;
    // The reference for one key. The first record supplies all bytes outside the fields, and the
    // unsigned 32-bit totals wrap just as the four-byte fields do.
    struct total {
        std::string first;
        std::int64_t zd = 0, pd = 0;
        std::uint32_t bin = 0, le = 0;
        double num = 0, fl = 0;
        int count = 0;
    };
    // The map runs through its keys in ascending order, which for four-digit keys is the order
    // SORT(1,4,CHA,A) produces, so the expected output can be built without a sort.
    std::map<std::string, total> groups;
    std::mt19937 rng(99);
    std::string in;
    // The put helpers take offsets from 0, while the SUM list counts positions from 1: offset 17
    // here is position 18 in the control text.
    auto put_be = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * (3 - i)));
    };
    auto put_le = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
    };
    // Writes eight unsigned digits from the right. The value must not be negative, since the
    // remainders would then fall below the character 0.
    auto put_zd = [](std::string& s, std::size_t at, std::int64_t v) {
        for (int i = 7; i >= 0; --i, v /= 10) s[at + i] = char('0' + v % 10);
    };
    auto put_pd = [](std::string& s, std::size_t at, std::int64_t v) {   // 9 digits, sign C
        unsigned ds[10];
        for (int i = 8; i >= 0; --i, v /= 10) ds[i] = unsigned(v % 10);
        ds[9] = 0xC;
        for (int i = 0; i < 5; ++i) s[at + i] = char((ds[2 * i] << 4) | ds[2 * i + 1]);
    };
    auto put_num = [](std::string& s, std::size_t at, double v) {
        char b[32];
        // Twelve characters are enough: values lie between -5000.00 and 4999.99, so even all 2400
        // records in one group give no longer text than -12000000.00.
        std::snprintf(b, sizeof b, "%12.2f", v);
        std::memcpy(&s[at], b, 12);
    };
    auto put_fl = [](std::string& s, std::size_t at, double v) {
        auto u = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) s[at + i] = char(u >> (8 * i));
    };
    for (int i = 0; i < n; ++i) {
        std::string rec(rec_len, '.');
        char key[8];
        // 2400 records share at most 900 keys, so many groups have several members spread across
        // the input and, in the second job, across runs.
        std::snprintf(key, sizeof key, "%04u", unsigned(rng() % 900));
        std::memcpy(&rec[0], key, 4);
        const std::int64_t zd = rng() % 100000, pd = rng() % 1000000;
        const std::uint32_t bin = rng(), le = rng();
        // The fl values are multiples of 1/8, which a double adds exactly at this size. The total
        // therefore doesn't depend on the order or grouping in which runs are combined.
        const double num = double(int(rng() % 1000000) - 500000) / 100, fl = double(rng() % 1000) / 8;
        put_zd(rec, 4, zd);
        put_pd(rec, 12, pd);
        put_be(rec, 17, bin);
        put_le(rec, 21, le);
        put_num(rec, 25, num);
        put_fl(rec, 37, fl);
        // The running number marks each record, so the comparison shows whether a group really
        // kept its first one. The terminating zero lands at offset 53 and becomes part of the
        // record.
        std::snprintf(&rec[45], 10, "%08d", i);
        total& g = groups[key];
        // Only the first record of a key is stored, and its own values are still added below like
        // those of any other. Its fields are overwritten with the totals at the end.
        if (g.count++ == 0) {
            g.first = rec;
            g.num = 0;
        }
        g.zd += zd;
        g.pd += pd;
        g.bin += bin;
        g.le += le;
        g.fl += fl;
        // NUM totals go through the text of each step, as the held field does.
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", g.num + num);
        g.num = std::strtod(b, nullptr);
        in += rec;
    }
    std::string want;
    for (auto& [k, g] : groups) {
        std::string r = g.first;
        // The remainder keeps the low eight digits, as a ZD field does on overflow; the next line
        // does the same for the nine PD digits.
        put_zd(r, 4, g.zd % 100000000);
        put_pd(r, 12, g.pd % 1000000000);
        put_be(r, 17, g.bin);
        put_le(r, 21, g.le);
        put_num(r, 25, g.num);
        put_fl(r, 37, g.fl);
        want += r;
    }
    t::temp_dir d;
    t::write_file(d / "in.dat", in);
    const std::string ctl =
        "RECO(700) SORT(1,4,CHA,A) SUM(5,8,ZD,13,5,PD,18,4,BIN,22,4,INT,26,12,NUM,38,8,FL)"
        " WORK(" +
        d.path + "/)";
    ASSERT_EQ(t::run(d / "in.dat", d / "mem.dat", ctl), 0u);
    // Placed between the two jobs so that the rename count checked below belongs to the CORE(80)
    // job alone.
    s_fault_clear();
    ASSERT_EQ(t::run(d / "in.dat", d / "disk.dat", ctl + " CORE(80)"), 0u);
    EXPECT_GE(s_fault_calls(fault_op::rename), 1u) << "an intermediate merge ran";
    const std::string mem = t::read_file(d / "mem.dat"), disk = t::read_file(d / "disk.dat");
    EXPECT_EQ(mem.size(), want.size());
    // Comparing inside EXPECT_TRUE reports a mismatch by its label only. EXPECT_EQ would print
    // both strings, each with hundreds of records of 700 bytes.
    EXPECT_TRUE(mem == want) << "in memory";
    EXPECT_TRUE(disk == want) << "through work files";
}
}  // namespace
