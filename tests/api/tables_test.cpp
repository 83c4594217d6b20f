// The tables the library gives hosts: the statement keywords name what the parse takes;
// the record type of a control text is that of its FILE and RECO; the records that
// brel32_record_ends cuts from random bytes of every record type are those a copy job
// of the same bytes reads, whether the bytes come whole or piece by piece; where
// brel32_record_seek says record starts can be found from any place, a search from
// every place finds the next one, and bytes cut at any record start hold the records
// and the end-of-data marker of the whole; bad types and buffers get their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "brel32.h"
#include "support/support.h"

namespace {
std::int32_t len32(const std::string& s) { return std::int32_t(s.size()); }

// The keyword a word names, by the rule brel32.h gives with the exported list; -1 none.
int named_by(const std::string& word) {
    std::string w;
    for (std::size_t i = 0; i < word.size() && i < 4; ++i) w += char(std::toupper(static_cast<unsigned char>(word[i])));
    std::int32_t least = 0;
    for (std::int32_t i = 0; const char* kw = brel32_statement_keyword(i, &least); ++i)
        if (std::int32_t(w.size()) >= least && std::strncmp(kw, w.c_str(), w.size()) == 0 && w.size() <= std::strlen(kw))
            return i;
    return -1;
}

TEST(Tables, TheKeywordsNameWhatTheParseTakes) {
    std::int32_t least = -1, n = 0;
    while (brel32_statement_keyword(n, &least)) {
        EXPECT_GE(least, 1);
        ++n;
    }
    EXPECT_EQ(n, 33);
    EXPECT_EQ(brel32_statement_keyword(-1, &least), nullptr);
    EXPECT_EQ(least, 0);
    EXPECT_STREQ(brel32_statement_keyword(22, nullptr), "SUM");
    // Random words from the keywords' letters, in either case, against the parse.
    const std::string letters = "ADRBYPCOELFINKMGTUSWQVHaeiorsu";
    t::xorshift r{7};
    int known = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        for (std::size_t k = 1 + r() % 5; k > 0; --k) w += letters[r() % letters.size()];
        if (r() % 3 == 0) {   // a keyword's beginning, so that most words are known
            const char* kw = brel32_statement_keyword(std::int32_t(r() % 31), nullptr);
            w = std::string(kw, 1 + r() % std::strlen(kw)) + (r() % 4 ? "" : "X");
        }
        const std::int32_t code = brel32_check_statements(w.data(), len32(w));
        std::int32_t len = 0;
        const std::int32_t off = brel32_error_offset(&len);
        const bool unknown = code == BREL32_STMT_UNKNOWN;
        ASSERT_EQ(named_by(w) < 0, unknown) << w << " " << code;
        if (unknown) {
            EXPECT_EQ(off, 0) << w;
            EXPECT_EQ(len, len32(w)) << w;
        }
        known += !unknown;
    }
    EXPECT_GT(known, 800);
}

TEST(Tables, TheRecordTypeOfAControlText) {
    const struct {
        const char* control;
        std::int32_t type, length, end_byte, width;
        std::string term, end;
    } rows[] = {
        {"SORT(1,2,CHA,A)", BREL32_TYPE_TXT, 0, 0, 0, "", ""},
        {"RECO(80) SORT(1,2,CHA,A)", BREL32_TYPE_FIX, 80, 0, 0, "", ""},
        {"FILE(FIX,12)", BREL32_TYPE_FIX, 12, 0, 0, "", ""},
        {"FILE(GP,(10),()) RECO(5)", BREL32_TYPE_FIX, 5, 0, 0, "", ""},   // RECO makes them records of 5 bytes
        {"FILE(FE) RECO(12)", BREL32_TYPE_FE, 12, 26, 0, "", ""},
        {"FILE(FE,7) RECO(3)", BREL32_TYPE_FE, 3, 7, 0, "", ""},
        {"FILE(PRE,4)", BREL32_TYPE_PRE, 4, 0, 0, "", ""},
        {"FILE(VS)", BREL32_TYPE_VS, 0, 0, 0, "", ""},
        {"FILE(GP,(13,10),(69,78,68))", BREL32_TYPE_GP, 0, 0, 0, "\r\n", "END"},
        {"FILE(GP,(),())", BREL32_TYPE_GP, 0, 0, 0, "", ""},
        {"FILE(RV)", BREL32_TYPE_RV, 0, 0, 1, "", ""},
        {"FILE(CVS)", BREL32_TYPE_CVS, 0, 0, 2, "", ""},
        {"FILE(DB3)", BREL32_TYPE_DB3, 0, 26, 0, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        brel32_record_type rt;
        std::memset(&rt, 0x5A, sizeof rt);
        ASSERT_EQ(brel32_record_type_of(row.control, std::int32_t(std::strlen(row.control)), &rt), 0);
        EXPECT_EQ(rt.file_type, row.type);
        EXPECT_EQ(rt.record_length, row.length);
        EXPECT_EQ(rt.end_byte, row.end_byte);
        EXPECT_EQ(rt.length_width, row.width);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rt.terminator), std::size_t(rt.terminator_length)), row.term);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rt.end_data), std::size_t(rt.end_length)), row.end);
    }
    // The host's default applies where no FILE or RECO names a type.
    const char lf[] = "FILE(GP,(10),())";
    ASSERT_EQ(brel32_set_default_file(lf, std::int32_t(sizeof lf - 1)), 0);
    brel32_record_type rt{};
    EXPECT_EQ(brel32_record_type_of("SORT(1,1,CHA,A)", 15, &rt), 0);
    ASSERT_EQ(brel32_set_default_file(nullptr, 0), 0);
    EXPECT_EQ(rt.file_type, BREL32_TYPE_GP);
    EXPECT_EQ(rt.terminator_length, 1);
    EXPECT_EQ(rt.terminator[0], 10);
    // A refused text leaves the type as it was, and the place of the word as a check does.
    rt.file_type = 77;
    EXPECT_EQ(brel32_record_type_of("FILE(XYZ)", 9, &rt), BREL32_FILE_TYPE_BAD);
    std::int32_t len = 0;
    EXPECT_EQ(brel32_error_offset(&len), 5);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(brel32_record_type_of("FILE(FE)", 8, &rt), BREL32_FE_WITHOUT_RECO_OR_SUM_WITH_DUP);
    EXPECT_EQ(rt.file_type, 77);
    EXPECT_EQ(brel32_record_type_of(nullptr, 0, nullptr), 0);
}

// --- the records of random bytes against a copy job -------------------------------

std::string le16(std::uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string be16(std::uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }

// A record type with the header its files begin with and bytes that are mostly its
// records, now and then cut or spoiled.
struct sample {
    std::string control;       // the FILE and RECO statements
    brel32_record_type type;
    std::string header;        // what the job skips before the records
    std::string data;
    bool outr;                 // OUTR may reshape the records (not RV, CVS, DB3)
};

char pick(t::xorshift& r, const std::string& alphabet) { return alphabet[r() % alphabet.size()]; }

std::string bytes_of(t::xorshift& r, const std::string& alphabet, std::size_t n) {
    std::string s;
    while (s.size() < n) s += pick(r, alphabet);
    return s;
}

std::string list_of(const std::string& b) {
    std::string s = "(";
    for (std::size_t i = 0; i < b.size(); ++i) s += (i ? "," : "") + std::to_string(static_cast<unsigned char>(b[i]));
    return s + ")";
}

// Records made by frame, and after them (now and then) a few random bytes.
template <class F>
std::string records_then_noise(t::xorshift& r, F frame, const std::string& alphabet) {
    std::string s;
    for (std::size_t n = r() % 40; n > 0; --n) s += frame();
    if (r() % 3 == 0) s += bytes_of(r, alphabet, r() % 9);
    return s;
}

sample make_sample(int kind, t::xorshift& r) {
    const std::string abc = std::string("ab\r\n\x1a", 5) + '\0';
    sample s{};
    s.outr = true;
    std::string control;
    switch (kind) {
    case 0: case 1: {   // FIX, PRE
        const std::uint32_t n = 1 + r() % 6;
        control = std::string(kind ? "FILE(PRE," : "FILE(FIX,") + std::to_string(n) + ")";
        s.data = bytes_of(r, abc, r() % 120);
        break;
    }
    case 2: {   // FE: records of n bytes, a record that begins with the end byte ends the data
        const std::uint32_t n = 1 + r() % 6;
        const char end = r() % 2 ? '\x1a' : 'b';
        control = "FILE(FE," + std::to_string(static_cast<unsigned char>(end)) + ") RECO(" + std::to_string(n) + ")";
        s.data = records_then_noise(r, [&] { return std::string(1, r() % 12 ? 'a' : end) + bytes_of(r, abc, n - 1); }, abc);
        break;
    }
    case 3:   // TXT
        control = "FILE(TXT)";
        s.data = bytes_of(r, r() % 4 ? std::string("aaab\r\n\r\n") : abc, r() % 150);
        break;
    case 4: {   // GP: one to three bytes end a record, none to two end the data
        const std::string term = bytes_of(r, "ab\n", 1 + r() % 3), end = bytes_of(r, "ab\n", r() % 3);
        control = "FILE(GP," + list_of(term) + "," + list_of(end) + ")";
        s.data = bytes_of(r, "aaabbb\n\n\r", r() % 150);
        break;
    }
    case 5:   // VS: a 2-byte length, then as many bytes
        control = "FILE(VS)";
        s.data = records_then_noise(r, [&] { const auto n = r() % 6; return le16(n) + bytes_of(r, abc, n); }, abc);
        break;
    case 6: {   // RV: a length of 1 byte (the record n + 2) or 2 bytes (n + 4), as the header says
        const bool wide = r() % 2;
        control = "FILE(RV)";
        s.header = "RV" + le16(wide ? 300 : 40);
        s.type.length_width = wide ? 2 : 1;
        s.outr = false;
        s.data = records_then_noise(r, [&] {
            const auto n = r() % 6;
            return (wide ? le16(n) : std::string(1, char(n))) + bytes_of(r, abc, n + (wide ? 2 : 1));
        }, abc);
        break;
    }
    case 7: {   // CVS: a 2- or 4-byte header with the length, padded to a multiple of 4
        const bool wide = r() % 2;
        control = "FILE(CVS)";
        s.header = std::string(56, 'h') + be16(wide ? 5000 : 100) + std::string(70, 'h');
        s.type.length_width = wide ? 4 : 2;
        s.outr = false;
        s.data = records_then_noise(r, [&] {
            const std::uint32_t n = r() % 9, w = wide ? 4 : 2;
            const std::string head = wide ? std::string("\0\0", 2) + be16(n) : be16(n | (r() % 2 ? 0x3000 : 0));
            return head + bytes_of(r, abc, ((n + w + 3) & ~3u) - w);
        }, abc);
        break;
    }
    default: {   // DB3: the header gives its own length and the record length
        const std::uint32_t n = 1 + r() % 5;
        control = "FILE(DB3)";
        s.header = std::string(8, 'd') + le16(16) + le16(n) + std::string(4, 'd');
        s.type.record_length = std::int32_t(n);
        s.outr = false;
        s.data = records_then_noise(r, [&] { return std::string(1, r() % 10 ? 'a' : '\x1a') + bytes_of(r, abc, n - 1); }, abc);
        break;
    }
    }
    brel32_record_type from_text{};
    EXPECT_EQ(brel32_record_type_of(control.data(), len32(control), &from_text), 0) << control;
    if (s.type.length_width) from_text.length_width = s.type.length_width;   // from the file's header
    if (s.type.record_length) from_text.record_length = s.type.record_length;
    s.type = from_text;
    s.control = control;
    return s;
}

struct walk {
    std::int32_t code = -1;
    std::vector<std::int32_t> ends;
    std::int32_t data_end = -1;
};

// The whole bytes in one call, in a buffer of exactly their size.
walk walk_whole(const sample& s) {
    const std::vector<std::uint8_t> buf(s.data.begin(), s.data.end());
    walk w;
    w.ends.assign(buf.size() + 1, -7);
    std::int32_t count = -1;
    w.code = brel32_record_ends(&s.type, buf.data(), std::int32_t(buf.size()), 1, w.ends.data(), std::int32_t(w.ends.size()),
                                &count, &w.data_end);
    w.ends.resize(std::size_t(std::max(count, 0)));
    return w;
}

// The bytes in pieces of random length, as a host reading a file block by block: each
// call from the last record end on, with room for few ends now and then.
walk walk_in_pieces(const sample& s, t::xorshift& r) {
    walk w;
    std::size_t at = 0, upto = 1 + r() % 20;
    for (;;) {
        upto = std::min(upto, s.data.size());
        const bool last = upto == s.data.size();
        const std::vector<std::uint8_t> piece(s.data.begin() + std::ptrdiff_t(at), s.data.begin() + std::ptrdiff_t(upto));
        std::vector<std::int32_t> ends(r() % 3 ? piece.size() + 1 : 1 + r() % 3);
        std::int32_t count = -1, end = -9;
        w.code = brel32_record_ends(&s.type, piece.data(), std::int32_t(piece.size()), last, ends.data(),
                                    std::int32_t(ends.size()), &count, &end);
        for (std::int32_t i = 0; i < count; ++i) w.ends.push_back(std::int32_t(at) + ends[std::size_t(i)]);
        if (end >= 0) {
            w.data_end = std::int32_t(at) + end;
            return w;
        }
        if (w.code != 0 || (last && std::size_t(count) < ends.size())) return w;
        if (count > 0) at += std::size_t(ends[std::size_t(count) - 1]);
        upto = std::max(upto, at) + (count == 0 || r() % 2 ? 1 + r() % 20 : 0);
    }
}

struct file_seen {
    std::int64_t bytes = -1;
    std::uint32_t records = 0;
    std::int32_t unterminated = 0;
};
file_seen seen;

TEST(Tables, RecordEndsAreTheRecordsACopyJobReads) {
    brel32_set_input_report([](void*, const brel32_input_info* i) { seen = {i->bytes, i->records, i->unterminated}; }, nullptr);
    t::temp_dir d;
    t::xorshift r{0x9E3779B97F4A7C15ull};
    int records = 0, marked = 0, cut = 0;
    for (int i = 0; i < 1800; ++i) {
        const sample s = make_sample(i % 9, r);
        SCOPED_TRACE(s.control + " bytes " + std::to_string(s.data.size()) + " case " + std::to_string(i));
        t::write_file(d / "in", s.header + s.data);
        seen = {};
        const std::string ctl = s.control + (s.outr ? " OUTR(RECL,1,E)" : "");
        const std::uint32_t job = t::run(d / "in", d / "out", ctl);
        const walk w = walk_whole(s);
        const walk p = walk_in_pieces(s, r);
        ASSERT_EQ(p.code, w.code);
        ASSERT_EQ(p.ends, w.ends);
        ASSERT_EQ(p.data_end, w.data_end);
        if (w.code == BREL32_INPUT_ENDS_INSIDE_RECORD) {
            ASSERT_EQ(job / 100, std::uint32_t(BREL32_INPUT_ENDS_INSIDE_RECORD));
            ++cut;
            continue;
        }
        ASSERT_EQ(w.code, 0);
        ASSERT_EQ(job, 0u);
        ASSERT_EQ(seen.records, w.ends.size());
        if (w.data_end < 0) {
            ASSERT_EQ(seen.bytes, std::int64_t(s.header.size() + s.data.size()));
        }
        records += int(w.ends.size());
        marked += w.data_end >= 0;
        if (!s.outr) continue;
        // Each output record is its length (2 bytes) and the whole record; the last line
        // may have been given its line end.
        const std::string out = t::read_file(d / "out");
        std::size_t at = 0, from = 0;
        for (std::size_t k = 0; k < w.ends.size(); ++k) {
            ASSERT_LE(at + 2, out.size());
            const std::size_t n = static_cast<unsigned char>(out[at]) | std::size_t(static_cast<unsigned char>(out[at + 1])) << 8;
            const std::string got = out.substr(at + 2, n);
            const std::string want = s.data.substr(from, std::size_t(w.ends[k]) - from);
            if (k + 1 == w.ends.size() && seen.unterminated)
                ASSERT_EQ(got.substr(0, want.size()), want) << k;
            else
                ASSERT_EQ(got, want) << k;
            at += 2 + n;
            from = std::size_t(w.ends[k]);
        }
    }
    brel32_set_input_report(nullptr, nullptr);
    EXPECT_GT(records, 10000);   // the samples hold many records, markers and cut records
    EXPECT_GT(marked, 100);
    EXPECT_GT(cut, 100);
}

// The walk of s.data[from, to) as a file of its own: its ends counted from from.
walk walk_part(const sample& s, std::size_t from, std::size_t to) {
    sample part = s;
    part.data = s.data.substr(from, to - from);
    walk w = walk_whole(part);
    for (auto& e : w.ends) e += std::int32_t(from);
    if (w.data_end >= 0) w.data_end += std::int32_t(from);
    return w;
}

TEST(Tables, RecordStartsAreFoundFromAnyPlaceWhereTheTypeAllowsIt) {
    t::xorshift r{0xD1B54A32D192ED03ull};
    int searched = 0, marked = 0, walked_gp = 0;
    for (int i = 0; i < 1800; ++i) {
        sample s = make_sample(i % 9, r);
        if (s.type.file_type == BREL32_TYPE_GP && r() % 2) {   // longer end lists, put in the bytes here and there
            const std::string end = bytes_of(r, "ab\n", 1 + r() % 4);
            s.type.end_length = std::int32_t(end.size());
            std::memcpy(s.type.end_data, end.data(), end.size());
            for (int k = int(r() % 3); k > 0; --k) s.data.insert(r() % (s.data.size() + 1), end);
            s.control = "FILE(GP," + list_of(std::string(reinterpret_cast<const char*>(s.type.terminator),
                                                         std::size_t(s.type.terminator_length))) + "," + list_of(end) + ")";
        }
        SCOPED_TRACE(s.control + " bytes " + std::to_string(s.data.size()) + " case " + std::to_string(i));
        std::int32_t step = -1, lead = -1, marks = -1;
        ASSERT_EQ(brel32_record_seek(&s.type, &step, &lead, &marks), 0);
        const std::int32_t t = s.type.file_type;
        const walk w = walk_whole(s);
        EXPECT_EQ(marks, t == BREL32_TYPE_FE || t == BREL32_TYPE_DB3 || t == BREL32_TYPE_TXT ||
                             (t == BREL32_TYPE_GP && s.type.end_length > 0));
        if (!marks) {
            ASSERT_EQ(w.data_end, -1);
        }
        if (t == BREL32_TYPE_VS || t == BREL32_TYPE_RV || t == BREL32_TYPE_CVS) {
            EXPECT_EQ(step + lead, 0);
            continue;
        }
        if (t == BREL32_TYPE_FIX || t == BREL32_TYPE_PRE || t == BREL32_TYPE_FE || t == BREL32_TYPE_DB3) {
            EXPECT_EQ(step, s.type.record_length);
            EXPECT_EQ(lead, 0);
        } else if (t == BREL32_TYPE_TXT) {
            EXPECT_EQ(lead, 2);
        } else if (lead == 0) {
            ++walked_gp;   // a terminator that overlaps itself, or an end list that a cut could split
            continue;
        }
        marked += w.data_end >= 0;
        // Cut at any record start, the two parts hold the records and the marker of the whole.
        for (std::size_t k = 0; k < w.ends.size(); ++k) {
            const std::size_t e = std::size_t(w.ends[k]);
            if (w.data_end >= 0 && e == std::size_t(w.data_end)) break;   // the line in front of the marker
            const walk a = walk_part(s, 0, e), b = walk_part(s, e, s.data.size());
            ASSERT_EQ(a.code, 0) << e;
            ASSERT_EQ(a.data_end, -1) << e;
            std::vector<std::int32_t> both = a.ends;
            both.insert(both.end(), b.ends.begin(), b.ends.end());
            ASSERT_EQ(both, w.ends) << e;
            ASSERT_EQ(b.data_end, w.data_end) << e;
            ASSERT_EQ(b.code, w.code) << e;
        }
        if (step) {
            for (const std::int32_t e : w.ends) {
                if (e != w.data_end) {
                    ASSERT_EQ(e % step, 0);
                }
            }
            continue;
        }
        // From every place p, a search from lead bytes before it finds the first record
        // start at or after p, or a marker that is the data's end or lies behind it.
        for (std::size_t p = 1; p < s.data.size(); ++p) {
            const std::size_t from = p >= std::size_t(lead) ? p - std::size_t(lead) : 0;
            const std::vector<std::uint8_t> rest(s.data.begin() + std::ptrdiff_t(from), s.data.end());
            std::int32_t one[1] = {-1}, count = -1, end = -1;
            const std::int32_t code =
                brel32_record_ends(&s.type, rest.data(), std::int32_t(rest.size()), 1, one, 1, &count, &end);
            const auto next = std::find_if(w.ends.begin(), w.ends.end(), [&](std::int32_t e) { return std::size_t(e) >= p; });
            if (end >= 0) {
                ASSERT_GE(w.data_end, 0) << p;
                ASSERT_LE(w.data_end, std::int32_t(from) + end) << p;
                continue;
            }
            if (count == 1 && w.data_end >= 0 && from + std::size_t(one[0]) > std::size_t(w.data_end)) {
                // A cut behind the marker: the bytes in front of it hold the marker whole.
                const walk a = walk_part(s, 0, from + std::size_t(one[0]));
                ASSERT_EQ(a.data_end, w.data_end) << p;
                ASSERT_EQ(a.ends, w.ends) << p;
                continue;
            }
            if (next == w.ends.end() || (w.data_end >= 0 && *next == w.data_end)) continue;   // no data left there
            ASSERT_EQ(code, 0) << p;
            ASSERT_EQ(count, 1) << p;
            ASSERT_EQ(std::int32_t(from) + one[0], *next) << p;
            ++searched;
        }
    }
    EXPECT_GT(searched, 10000);
    EXPECT_GT(marked, 100);
    EXPECT_GT(walked_gp, 20);
    std::int32_t step = -1, lead = -1, marks = -1;
    EXPECT_EQ(brel32_record_seek(nullptr, &step, &lead, &marks), BREL32_FILE_TYPE_BAD);
    EXPECT_EQ(step + lead + marks, 0);
    brel32_record_type bt{};
    bt.file_type = BREL32_TYPE_BT;
    EXPECT_EQ(brel32_record_seek(&bt, nullptr, nullptr, nullptr), BREL32_FILE_BT_REFUSED);
}

TEST(Tables, BadTypesAndBuffersGetTheirCodes) {
    brel32_record_type ok{};
    ok.file_type = BREL32_TYPE_FIX;
    ok.record_length = 2;
    auto with = [&](auto change) {
        brel32_record_type t = ok;
        change(t);
        return t;
    };
    const struct {
        const char* name;
        brel32_record_type type;
        std::int32_t code;
    } rows[] = {
        {"type -1", with([](auto& t) { t.file_type = -1; }), BREL32_FILE_TYPE_BAD},
        {"type 11", with([](auto& t) { t.file_type = BREL32_TYPE_RFC + 1; }), BREL32_FILE_TYPE_BAD},
        {"RFC quote", with([](auto& t) { t.file_type = BREL32_TYPE_RFC, t.end_byte = '"'; }), BREL32_FILE_TYPE_BAD},
        {"RFC LF", with([](auto& t) { t.file_type = BREL32_TYPE_RFC, t.end_byte = 10; }), BREL32_FILE_TYPE_BAD},
        {"RFC 256", with([](auto& t) { t.file_type = BREL32_TYPE_RFC, t.end_byte = 256; }), BREL32_FILE_TYPE_BAD},
        {"BT", with([](auto& t) { t.file_type = BREL32_TYPE_BT; }), BREL32_FILE_BT_REFUSED},
        {"FIX 0", with([](auto& t) { t.record_length = 0; }), BREL32_FILE_LENGTH_MISSING},
        {"PRE -3", with([](auto& t) { t.file_type = BREL32_TYPE_PRE, t.record_length = -3; }), BREL32_FILE_LENGTH_MISSING},
        {"FE 256", with([](auto& t) { t.file_type = BREL32_TYPE_FE, t.end_byte = 256; }), BREL32_FILE_FE_BYTE_BAD},
        {"DB3 -1", with([](auto& t) { t.file_type = BREL32_TYPE_DB3, t.end_byte = -1; }), BREL32_FILE_FE_BYTE_BAD},
        {"RV 3", with([](auto& t) { t.file_type = BREL32_TYPE_RV, t.length_width = 3; }), BREL32_FILE_TYPE_BAD},
        {"CVS 1", with([](auto& t) { t.file_type = BREL32_TYPE_CVS, t.length_width = 1; }), BREL32_FILE_TYPE_BAD},
        {"GP 17", with([](auto& t) { t.file_type = BREL32_TYPE_GP, t.terminator_length = 17; }), BREL32_FILE_GP_LIST_BAD},
        {"GP end 16", with([](auto& t) { t.file_type = BREL32_TYPE_GP, t.end_length = 16; }), BREL32_FILE_GP_LIST_BAD},
        {"GP -1", with([](auto& t) { t.file_type = BREL32_TYPE_GP, t.terminator_length = -1; }), BREL32_FILE_GP_LIST_BAD},
    };
    const char data[] = "abcdef";
    for (const auto& row : rows) {
        std::int32_t ends[8], count = -1, end = -2;
        EXPECT_EQ(brel32_record_ends(&row.type, data, 6, 1, ends, 8, &count, &end), row.code) << row.name;
        EXPECT_EQ(count, 0) << row.name;
        EXPECT_EQ(end, -1) << row.name;
    }
    std::int32_t ends[8], count = -1, end = -2;
    EXPECT_EQ(brel32_record_ends(nullptr, data, 6, 1, ends, 8, &count, &end), BREL32_FILE_TYPE_BAD);
    // No bytes: nothing found, whatever the length says.
    EXPECT_EQ(brel32_record_ends(&ok, nullptr, 6, 1, ends, 8, &count, &end), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(brel32_record_ends(&ok, data, -5, 1, ends, 8, &count, &end), 0);
    EXPECT_EQ(count, 0);
    // Counting only, a full list, no room, and no place for the answers.
    EXPECT_EQ(brel32_record_ends(&ok, data, 6, 1, nullptr, 0, &count, &end), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(brel32_record_ends(&ok, data, 6, 1, ends, 2, &count, &end), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ends[1], 4);
    EXPECT_EQ(brel32_record_ends(&ok, data, 6, 1, ends, 0, &count, &end), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(brel32_record_ends(&ok, data, 5, 1, ends, 8, nullptr, nullptr), BREL32_INPUT_ENDS_INSIDE_RECORD);
    EXPECT_EQ(brel32_record_ends(&ok, data, 5, 0, ends, 8, &count, &end), 0);   // more bytes may follow
    EXPECT_EQ(count, 2);
}

}  // namespace
