// Files as users have them (LF and CR LF lines, CSV fields at the end of a line, a last
// line without its line end, bytes after the last whole record), each row run as a
// job through the C interface, through a pipe, and through the tool; and pipes of
// many data areas against the same bytes read from a file.
#include "io_fixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "brel32.h"

namespace {
using iot::bytes;

std::string le16(std::size_t v) { return bytes({int(v & 0xFF), int((v >> 8) & 0xFF)}); }
std::string be16(std::size_t v) { return bytes({int((v >> 8) & 0xFF), int(v & 0xFF)}); }

// A DB3 file: header of 32 bytes declaring 20-byte records, then the bytes given.
std::string db3(const std::string& records) {
    return bytes({3, 0, 0, 0, 0, 0, 0, 0}) + le16(32) + le16(20) + std::string(20, '\0') + records;
}
// A CVS file: 128-byte header (largest record 100), then the bytes given.
std::string cvs(const std::string& records) {
    std::string h(128, 'h');
    h.replace(56, 2, be16(100));
    return h + records;
}

struct row {
    const char* name;
    std::string ctl;
    std::string in;
    std::string out;          // the output file's bytes when the job succeeds
    std::uint32_t code = 0;   // the uncomposed result code, 0 = success
};

const std::string csv_lf = "a,12\nb,19\nc,11\n";
const std::string csv_crlf = "a,12\r\nb,19\r\nc,11\r\n";
constexpr std::uint32_t cut_record = BREL32_INPUT_ENDS_INSIDE_RECORD;

const row rows[] = {
    // The last field of a LF line ends before the LF, as key, condition, item and total.
    {"lf csv last field as item", "FILE(GP,(10),()) OUTR(\"[\",#2,\"]\",\"&H0A\")", csv_lf, "[12]\n[19]\n[11]\n"},
    {"lf csv last field as key", "FILE(GP,(10),()) SORT(#2,NUM,A)", csv_lf, "c,11\na,12\nb,19\n"},
    {"lf csv last field descending", "FILE(GP,(10),()) SORT(#2,CHA,D)", csv_lf, "b,19\na,12\nc,11\n"},
    {"lf csv last field in a condition", "FILE(GP,(10),()) INCL(#2,CHA,EQ,\"19\")", csv_lf, "b,19\n"},
    {"lf csv positional condition over the line end", "FILE(GP,(10),()) INCL(3,5,CHA,EQ,\"11\")", csv_lf, "c,11\n"},
    {"lf csv two fields compared", "FILE(GP,(10),()) INCL(#1,CHA,EQ,#2)", "7,7\n1,05\n", "7,7\n"},
    {"lf csv duplicates on the last field", "FILE(GP,(10),()) SORT(#2,CHA,A) DUPO(#2)", "x,7\ny,7\n", "x,7\n"},
    {"sum of a last field", "FILE(GP,(10),()) SORT(1,1,CHA,A) SUM(3,1,NUM)", "a,2\na,3\nb,4\n", "a,5\nb,4\n"},
    {"a sum never adds into the line end", "FILE(GP,(10),()) SORT(1,1,CHA,A) SUM(3,2,NUM)", "a,2\na,3\n", "a,2\n"},
    // CR LF lines read with a LF terminator give the same fields as TXT.
    {"crlf csv as gp, item", "FILE(GP,(10),()) OUTR(\"[\",#2,\"]\",\"&H0A\")", csv_crlf, "[12]\n[19]\n[11]\n"},
    {"crlf csv as gp, key", "FILE(GP,(10),()) SORT(#2,NUM,D)", csv_crlf, "b,19\r\na,12\r\nc,11\r\n"},
    {"crlf csv as txt, key", "SORT(#2,NUM,D)", csv_crlf, "b,19\r\na,12\r\nc,11\r\n"},
    {"crlf csv as txt, item", "OUTR(#2,CRLF)", csv_crlf, "12\r\n19\r\n11\r\n"},
    // Positional and E items copy the record's bytes, the line end included, as before.
    {"outr to the end copies the line end", "OUTR(3,E)", "ab\r\ncdefg\r\n", "\r\nefg\r\n"},
    {"outr positional over a short line", "OUTR(1,5,CRLF)", "ab\r\ncdefg\r\n", "ab\r\n \r\ncdefg\r\n"},
    {"outr to the end on gp lines", "FILE(GP,(10),()) OUTR(2,E)", "ab\r\ncd\n", "b\r\nd\n"},
    // A key over the line end compares the shorter line as the shorter field.
    {"positional key over the line end", "SORT(1,5,CHA,A)", "a\tb\r\na\r\n", "a\r\na\tb\r\n"},
    {"positional key over the line end, gp", "FILE(GP,(10),()) SORT(1,5,CHA,A)", "a\tb\na\n", "a\na\tb\n"},
    // The last line without its line end is a record, given the line end.
    {"txt unterminated last line, sort", "SORT(1,3,CHA,A)", "ccc 3\r\nbbb 2\r\naaa 1", "aaa 1\r\nbbb 2\r\nccc 3\r\n"},
    {"txt unterminated last line, copy", "", "ccc 3\r\naaa 1", "ccc 3\r\naaa 1\r\n"},
    {"txt the only line unterminated", "SORT(1,3,CHA,A)", "abc", "abc\r\n"},
    {"txt last line ends in a lone cr", "", "a\r\nb\r", "a\r\nb\r\n"},
    {"txt last line before a 26", "SORT(1,1,CHA,D)", "a\r\nb" + bytes({26}) + "lost\r\n", "b\r\na\r\n" + bytes({26})},
    {"gp unterminated last line, sort", "FILE(GP,(10),()) SORT(1,1,CHA,A)", "c\nb\na", "a\nb\nc\n"},
    {"gp unterminated last line, copy", "FILE(GP,(10),())", "c\na", "c\na\n"},
    {"gp only line", "FILE(GP,(10),())", "abc", "abc\n"},
    {"gp two-byte terminator completed", "FILE(GP,(13,10),())", "a\r\nb\r", "a\r\nb\r\n"},
    {"gp last line before the end sequence", "FILE(GP,(10),(26))", "a\nb" + bytes({26}) + "x\n", "a\nb\n" + bytes({26})},
    // A CR LF inside a quoted field still ends the record (an item #n keeps its quotes).
    {"crlf inside quotes ends the record", "OUTR(#1,\"|\",CRLF)", "\"a\r\nb\",1\r\n", "\"a|\r\nb\"|\r\n"},
    // An LF file read as TXT is one record.
    {"lf lines as txt are one record", "SORT(1,1,CHA,D)", "a\nb\n", "a\nb\n\r\n"},
    // Bytes after the last whole record of the other types fail the job.
    {"fix trailing bytes", "FILE(FIX,4)", "abcdefghij", "", cut_record},
    {"fix exact", "FILE(FIX,4)", "abcdefgh", "abcdefgh"},
    {"vs trailing byte", "FILE(VS)", le16(2) + "ab" + "x", "", cut_record},
    {"vs length beyond the end", "FILE(VS)", le16(2) + "ab" + le16(9) + "xy", "", cut_record},
    {"db3 trailing bytes", "FILE(DB3)", db3(std::string(20, 'r') + "cut"), "", cut_record},
    {"db3 bytes after the end byte", "FILE(DB3)", db3(std::string(20, 'r') + bytes({26}) + "xyz"),
     db3(std::string(20, 'r') + bytes({26})).replace(4, 1, bytes({1}))},
    {"cvs padding is no record", "FILE(CVS)", cvs(be16(5) + "abcde" + bytes({0}) + bytes({0, 0, 0})),
     cvs(be16(5) + "abcde" + bytes({0}))},
    // A delimiter is a code or one quoted character; numbers that do not fit are refused.
    {"deli as one quoted character", "FILE(GP,(10),()) DELI(\";\") SORT(#2,NUM,A)", "a;2\nb;1\n", "b;1\na;2\n"},
    {"deli as a code", "FILE(GP,(10),()) DELI(59) SORT(#2,NUM,A)", "a;2\nb;1\n", "b;1\na;2\n"},
    {"deli quoted comma", "FILE(GP,(10),()) DELI(\",\") OUTR(#2,\"&H0A\")", "a,2\n", "2\n"},
    {"deli of two characters", "DELI(\",,\")", "a\r\n", "", BREL32_DELI_OPERAND_BAD},
    {"a position past the integer range", "SORT(18446744073709551617,10,CHA,A)", "a\r\n", "", BREL32_FIELD_POS_BAD},
    {"cvs more than four bytes left", "FILE(CVS)", cvs(be16(5) + "abcde" + bytes({0}) + be16(9) + "abc"), "", cut_record},
};

// Runs the tool on one input file with the statements in a file; its exit status, and
// its standard error in err. --crlf makes the library's own default type (TXT) the
// tool's, for rows without a FILE statement.
int run_tool(const std::string& dir, const std::string& ctl, const std::string& in, const std::string& out, std::string& err,
             const char* options = "--crlf") {
    t::write_file(dir + "/ctl", ctl);
    const std::string cmd =
        std::string(BREL32_TOOL_PATH) + " " + options + " --control-file=" + dir + "/ctl -o " + out + " " + in + " 2>" + dir + "/err";
    const int status = std::system(cmd.c_str());
    err = t::read_file(dir + "/err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A batch call's code without the system error number folded into codes 201..9999
// (statement codes, 10001 up to below 20000, pass as they are).
std::uint32_t uncomposed(std::uint32_t code) { return code >= 20000 ? code / 100 : code; }

struct Files : iot::env {
    std::string work() const { return "WORK(" + dir.path + "/) "; }
    // Writes the inputs as f0, f1, ... and returns their names as a job lists them.
    std::string write_inputs(const std::vector<std::string>& ins) const {
        std::string list;
        for (std::size_t i = 0; i < ins.size(); ++i) {
            const std::string p = dir / ("f" + std::to_string(i));
            t::write_file(p, ins[i]);
            list += (i ? " " : "") + p;
        }
        return list;
    }
};

TEST_F(Files, RowsThroughTheInterfaceAPipeAndTheTool) {
    for (const row& r : rows) {
        const std::string in = dir / "in", out = dir / "out";
        t::write_file(in, r.in);
        for (const std::string core : {"", "CORE(80) "}) {   // in memory, and through work files
            const std::string ctl = work() + core + r.ctl;
            std::remove(out.c_str());
            EXPECT_EQ(uncomposed(t::run(in, out, ctl)), r.code) << r.name << " / " << core;
            if (r.code == 0) { EXPECT_EQ(t::read_file(out), r.out) << r.name << " / " << core; }
            std::remove(out.c_str());
            EXPECT_EQ(uncomposed(t::run_piped({r.in}, out, ctl)), r.code) << r.name << " piped / " << core;
            if (r.code == 0) { EXPECT_EQ(t::read_file(out), r.out) << r.name << " piped / " << core; }
        }
        std::string err;
        std::remove(out.c_str());
        const int status = run_tool(dir.path, work() + r.ctl, in, out, err);
        EXPECT_EQ(status, r.code ? 2 : 0) << r.name << " tool: " << err;
        if (r.code == 0) { EXPECT_EQ(t::read_file(out), r.out) << r.name << " tool"; }
        if (r.code) { EXPECT_NE(err.find("result " + std::to_string(r.code)), std::string::npos) << err; }
        if (r.code == cut_record) { EXPECT_NE(err.find(in), std::string::npos) << err; }   // names the file
    }
}

// The tool warns when a file's only record had no line end, naming the type it was read as.
TEST_F(Files, ToolWarnsAboutAFileReadAsOneRecord) {
    struct warn_row {
        const char* name;
        const char* options;
        std::string ctl, in;
        bool warns;
        const char* says;
    };
    const warn_row warns[] = {
        {"lf lines with --crlf", "--crlf", "", std::string(100, 'a') + "\nb\n", true,
         "no CR LF line end in 103 bytes, read as one TXT record; for LF lines leave out --crlf"},
        {"lf lines as txt", "", "FILE(TXT)", "a\nb\n", true, "no CR LF line end in 4 bytes"},
        {"cr lines by the tool's default", "", "", "a\rb\r", true, "no line end in 4 bytes, read as one GP record"},
        {"cr lines as gp lf", "", "FILE(GP,(10),())", "a\rb\r", true, "no line end in 4 bytes"},
        {"crlf lines", "--crlf", "", "a\r\nb\r\n", false, ""},
        {"crlf lines by the tool's default", "", "", "a\r\nb\r\n", false, ""},
        {"two lines, the last unterminated", "--crlf", "", "a\r\nb", false, ""},
        {"lf lines by the tool's default", "", "", "a\nb\n", false, ""},
        {"quiet", "-q --crlf", "", "a\nb\n", false, ""},
    };
    for (const auto& w : warns) {
        const std::string in = dir / "data.txt", out = dir / "out";
        t::write_file(in, w.in);
        std::string err;
        EXPECT_EQ(run_tool(dir.path, w.ctl, in, out, err, w.options), 0) << w.name;
        EXPECT_EQ(err.find(", read as one ") != std::string::npos, w.warns) << w.name << ": " << err;
        if (w.warns) { EXPECT_NE(err.find(in + ": " + w.says), std::string::npos) << w.name << ": " << err; }
    }
}

// The library reports every input file once: its records, bytes and an unterminated end.
TEST_F(Files, InputReportOfEachFile) {
    struct seen {
        std::string name;
        std::int32_t index;
        std::int64_t bytes;
        std::uint32_t records;
        std::int32_t unterminated, type;
    };
    static std::vector<seen> got;
    got.clear();
    brel32_set_input_report(
        [](void*, const brel32_input_info* i) {
            got.push_back(
                {std::string(i->name, std::size_t(i->name_len)), i->index, i->bytes, i->records, i->unterminated, i->file_type});
        },
        nullptr);
    inputs({"a\r\nb\r\nc", "", "d\r\n"});
    EXPECT_EQ(t::run(names, dir / "out", work() + "CORE(80) SORT(1,1,CHA,A)"), 0u);
    brel32_set_input_report(nullptr, nullptr);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, dir / "a");
    EXPECT_EQ(got[0].index, 0);
    EXPECT_EQ(got[0].bytes, 7);
    EXPECT_EQ(got[0].records, 3u);
    EXPECT_EQ(got[0].unterminated, 1);
    EXPECT_EQ(got[0].type, 2);
    EXPECT_EQ(got[1].records, 0u);
    EXPECT_EQ(got[1].bytes, 0);
    EXPECT_EQ(got[2].index, 2);
    EXPECT_EQ(got[2].records, 1u);
    EXPECT_EQ(got[2].unterminated, 0);
}

// Records of every length around the data-area size (CORE(80): areas of 2048 bytes), as
// many as fill several areas and several fills, for the four common types; each file
// read from a pipe gives what it gives read from a file, and 0, 1 or many areas' worth.
std::string frame(const std::string& type, const std::string& body) {
    if (type == "txt") return body + "\r\n";
    if (type == "gp") return body + "\n";
    if (type == "vs") return le16(body.size()) + body;
    std::string r = body;   // fix
    r.resize(40, '.');
    return r;
}

TEST_F(Files, PipesGiveWhatFilesGive) {
    const char* ctl_of[][2] = {{"txt", ""}, {"gp", "FILE(GP,(10),())"}, {"fix", "FILE(FIX,40)"}, {"vs", "FILE(VS)"}};
    for (const auto& tc : ctl_of) {
        const std::string type = tc[0];
        for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3000)}) {
            std::string data;
            t::xorshift next{7 + count};
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t x = next();
                std::string body = std::to_string(100000 + x % 900000);
                body.append(x % 31, char('a' + i % 26));
                data += frame(type, body.substr(0, 36));
            }
            const std::string in = dir / "in";
            t::write_file(in, data);
            for (const char* job : {"", "SORT(1,6,CHA,A)", "SORT(1,6,CHA,D) LIMI(2000)"}) {
                const std::string ctl = work() + "CORE(80) " + tc[1] + " " + job;
                std::int32_t n_file = -1, n_pipe = -2;
                ASSERT_EQ(t::run(in, dir / "direct", ctl, &n_file), 0u) << type << " " << count << " " << job;
                ASSERT_EQ(t::run_piped({data}, dir / "piped", ctl, &n_pipe), 0u) << type << " " << count << " " << job;
                EXPECT_EQ(n_pipe, n_file) << type << " " << count << " " << job;
                EXPECT_EQ(t::read_file(dir / "piped"), t::read_file(dir / "direct")) << type << " " << count << " " << job;
            }
        }
    }
}

// Headers read once from a pipe: the open-time step, the header save and the first fill
// share the one read, and a second file in the list is a pipe of its own.
TEST_F(Files, HeaderOfAPipedFirstInput) {
    const std::string rec = std::string(20, 'r');
    const std::string one = db3(rec + std::string(20, 'q') + bytes({26}));
    const std::string two = db3(std::string(20, 'a'));
    struct case_ {
        const char* name;
        std::vector<std::string> ins;
        std::string ctl;
    };
    const case_ cases[] = {
        {"db3", {one, two}, "FILE(DB3) SORT(1,5,CHA,A)"},
        {"cvs", {cvs(be16(5) + "zzzzz" + bytes({0}) + be16(1) + "a" + bytes({0})), cvs(be16(2) + "mm")}, "FILE(CVS) SORT(1,1,CHA,A)"},
        {"bypass kept", {"HEAD" + std::string("b\r\na\r\n"), "HEADc\r\n"}, "BYPA(4,R) SORT(1,1,CHA,A)"},
        {"bypass dropped", {"HEAD" + std::string("b\r\na\r\n")}, "BYPA(4,D) SORT(1,1,CHA,A)"},
        {"pre", {"abcdwxyz"}, "FILE(PRE,4) SORT(1,1,CHA,D)"},
    };
    for (const auto& c : cases) {
        names = write_inputs(c.ins);
        std::int32_t n_file = -1, n_pipe = -2;
        ASSERT_EQ(t::run(names, dir / "direct", work() + c.ctl, &n_file), 0u) << c.name;
        ASSERT_EQ(t::run_piped(c.ins, dir / "piped", work() + c.ctl, &n_pipe), 0u) << c.name;
        EXPECT_EQ(n_pipe, n_file) << c.name;
        EXPECT_EQ(t::read_file(dir / "piped"), t::read_file(dir / "direct")) << c.name;
    }
}
}  // namespace

namespace {
// BYPA(n,HEAD): the header is the first n records of each input, cut as the job cuts
// them: the first input's goes to the head of the output (with a line end when it was
// the whole file and lacked one), the others' are dropped; the same from files and from
// pipes. A header of many records and more bytes than one read takes several walks.
TEST_F(Files, HeaderOfRecords) {
    std::string many_in, many_head;
    for (int i = 0; i < 3000; ++i) many_head += "header line " + std::to_string(i) + std::string(40, 'h') + "\n";
    many_in = many_head + "b\na\n";
    struct case_ {
        const char* name;
        std::vector<std::string> ins;
        std::string ctl, want;
        std::int32_t count;
    };
    const case_ cases[] = {
        {"lines", {"h1\nh2\nc\na\n", "H1\nH2\nb\n"}, "FILE(GP,(10),()) BYPA(2,HEAD) SORT(1,1,CHA,A)", "h1\nh2\na\nb\nc\n", 3},
        {"crlf", {"h\r\nc\r\na\r\n", "H\r\nb"}, "FILE(TXT) BYPA(1,H) SORT(1,1,CHA,A)", "h\r\na\r\nb\r\nc\r\n", 3},
        {"fixed", {"HHHcccaaa", "XXXbbb"}, "RECO(3) BYPA(1,HEAD) SORT(1,1,CHA,A)", "HHHaaabbbccc", 3},
        {"rfc", {"\"a\nb\",c\nz,1\ny,2\n", "\"x\ny\"\nw,3"}, "FILE(RFC) BYPA(1,HEAD) SORT(1,1,CHA,A)",
         "\"a\nb\",c\nw,3\ny,2\nz,1\n", 3},
        {"all header", {"h1\nh2", "H1\n"}, "FILE(GP,(10),()) BYPA(5,HEAD) SORT(1,1,CHA,A)", "h1\nh2\n", 0},
        {"none", {"b\na\n"}, "FILE(GP,(10),()) BYPA(0,HEAD) SORT(1,1,CHA,A)", "a\nb\n", 2},
        {"copy", {"h\nb\na\n", "H\nc\n"}, "FILE(GP,(10),()) BYPA(1,HEAD)", "h\nb\na\nc\n", 3},
        {"many", {many_in, many_head + "c\n"}, "FILE(GP,(10),()) BYPA(3000,HEAD) SORT(1,1,CHA,A)", many_head + "a\nb\nc\n", 3},
    };
    for (const auto& c : cases) {
        names = write_inputs(c.ins);
        std::int32_t n_file = -1, n_pipe = -2;
        ASSERT_EQ(t::run(names, dir / "direct", work() + c.ctl, &n_file), 0u) << c.name;
        EXPECT_EQ(t::read_file(dir / "direct"), c.want) << c.name;
        EXPECT_EQ(n_file, c.count) << c.name;
        ASSERT_EQ(t::run_piped(c.ins, dir / "piped", work() + c.ctl, &n_pipe), 0u) << c.name;
        EXPECT_EQ(t::read_file(dir / "piped"), c.want) << c.name;
        EXPECT_EQ(n_pipe, c.count) << c.name;
    }
}
}  // namespace

namespace {
// Fails each file operation and allocation of a piped job in turn (and makes each read
// and write short once): a DB3 job over two pipes, its header read once and kept, the
// records cut at area ends carried in memory and past the fill in the carry, sorted
// through work files. Every run ends with a failure code or with the output of the
// same bytes read from files, and leaks no descriptor.
TEST_F(Files, EveryOperationFailsInTurnOnAPipe) {
    std::string one, two;
    for (int i = 0; i < 5000; ++i) one += std::to_string(100000 + (i * 7919) % 900000) + std::string(14, char('a' + i % 26));
    for (int i = 0; i < 3000; ++i) two += std::to_string(100000 + (i * 104729) % 900000) + std::string(14, 'z');
    const std::vector<std::string> ins = {db3(one), db3(two)};
    t::write_file(dir / "f0", ins[0]);
    t::write_file(dir / "f1", ins[1]);
    const std::string ctl = work() + "CORE(80) FILE(DB3) SORT(1,6,CHA,A)";
    ASSERT_EQ(t::run(dir / "f0" + " " + dir / "f1", dir / "want", ctl), 0u);
    const std::string want = t::read_file(dir / "want");
    const int fds = t::open_fds();
    const int failures = iot::fail_each_operation(
        [&] {
            std::remove((dir / "out").c_str());
            return t::run_piped(ins, dir / "out", ctl);
        },
        [&](std::uint32_t code) {
            ASSERT_EQ(t::open_fds(), fds);
            if (code == 0) {
                ASSERT_TRUE(t::read_file(dir / "out") == want);
            } else {
                ASSERT_GE(code / 100, 200u);
                ASSERT_LE(code / 100, 344u);
            }
        });
    EXPECT_GT(failures, 0);
}

// Unquoted LF lines against LC_ALL=C sort -s with the same key: the last field, a key
// over the line end, an unterminated last line, CR LF lines.
TEST_F(Files, AgreesWithSortOnLines) {
    struct ref_row {
        const char* name;
        std::string in, ctl, sort_args;
    };
    std::string many;
    for (int i = 0; i < 2000; ++i) many += std::to_string((i * 7919) % 1000) + (i % 3 ? "\tx" : "") + "\n";
    many += "77";   // no LF at the end
    const ref_row refs[] = {
        {"last field as number", csv_lf, "FILE(GP,(10),()) SORT(#2,NUM,A)", "-t, -k2,2n"},
        {"last field as text, descending", csv_lf, "FILE(GP,(10),()) SORT(#2,CHA,D)", "-t, -k2,2r"},
        {"key over the line end", "a\tb\na\nab\n", "FILE(GP,(10),()) SORT(1,5,CHA,A)", "-t'|' -k1.1,1.5"},
        {"unterminated last line", "c\nb\na", "FILE(GP,(10),()) SORT(1,1,CHA,A)", "-t'|' -k1.1,1.1"},
        {"many lines, memory and work files", many, "CORE(80) FILE(GP,(10),()) SORT(1,4,CHA,A)", "-t'|' -k1.1,1.4"},
    };
    for (const auto& r : refs) {
        const std::string in = dir / "in";
        t::write_file(in, r.in);
        ASSERT_EQ(t::run(in, dir / "out", work() + r.ctl), 0u) << r.name;
        const std::string cmd = "LC_ALL=C sort -s " + r.sort_args + " " + in + " >" + dir / "ref";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << r.name;
        EXPECT_EQ(t::read_file(dir / "out"), t::read_file(dir / "ref")) << r.name;
        ASSERT_EQ(t::run_piped({r.in}, dir / "out", work() + r.ctl), 0u) << r.name;
        EXPECT_EQ(t::read_file(dir / "out"), t::read_file(dir / "ref")) << r.name << " piped";
    }
}
}  // namespace
