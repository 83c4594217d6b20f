// Fuzz target: random bytes as the input files of a job of each file type, run whole
// (copy, then sort) with the smallest memory so that records cross data areas and
// runs go through work files. A job may fail with a code, never crash; when both jobs
// succeed they must have written the same records. Now and then the bytes come through
// pipes instead, and the job must end as it did reading the files.
//
// Input layout: byte 0 file type, byte 1 options (bit 4: also through pipes, bit 5: the
// piped job sorts), byte 2 a parameter of the type, byte 3 how often the first file
// repeats its bytes, bytes 4-5 where the bytes split into two input files, the rest the
// bytes of the files.
#include <dirent.h>
#include <unistd.h>

#include <vector>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "brel32.h"
#include "pipe_feed.h"
#include "support.h"

namespace {
const std::string& dir() {
    static const std::string d = [] {
        // Under $TMPDIR, which scripts/fuzz.sh points into the run's own directory, so
        // that what a run cut short leaves goes with that directory.
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/brel32-fuzz-XXXXXX";
        const char* p = ::mkdtemp(tmpl.data());
        if (!p) std::abort();
        return std::string(p);
    }();
    return d;
}

// Removes the output and whatever work files a failed job left behind.
void clean() {
    if (DIR* d = ::opendir(dir().c_str())) {
        while (auto* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind("sw", 0) == 0 || n == "out") std::remove((dir() + "/" + n).c_str());
        }
        ::closedir(d);
    }
}

struct result {
    std::uint32_t code;
    std::int32_t count;
    std::string out;
};

result run(const std::string& ins, const std::string& ctl) {
    clean();
    const std::string out = dir() + "/out";
    std::int32_t n = -1, r = -1;
    const std::uint32_t code = S_2MAINS(nullptr, ins.data(), std::int32_t(ins.size()), out.data(), std::int32_t(out.size()),
                                        ctl.data(), std::int32_t(ctl.size()), &n, &r);
    if (std::uint32_t(r) != code) std::abort();
    return {code, n, code == 0 ? t::read_file(out) : std::string()};
}

// The same job with each input file's bytes fed through a pipe of its own, written by a
// thread as another process would; the job must give what it gave from the files.
result run_piped(const std::vector<std::string>& files, const std::string& ctl) {
    t::pipe_feed feed;
    if (!feed.start(files, ",")) std::abort();
    result r = run(feed.names, ctl);
    feed.finish();
    return r;
}

std::string type_statement(std::uint8_t type, std::uint8_t param) {
    const int len = 1 + param % 64;
    char s[96];
    switch (type) {
        case 0: std::snprintf(s, sizeof s, "FILE(FIX,%d)", len); break;
        case 1: std::snprintf(s, sizeof s, "FILE(FE,%d) RECO(%d)", 1 + param % 255, 1 + param % 16); break;
        case 2: return "";
        case 3: return "FILE(VS)";
        case 4: std::snprintf(s, sizeof s, "BYPA(%d,%c)", param % 32, param & 0x80 ? 'R' : 'D'); break;   // TXT
        case 5: return "FILE(RV)";
        case 6: return "FILE(CVS)";
        case 7: std::snprintf(s, sizeof s, "FILE(PRE,%d)", len); break;
        case 8:
            if (param & 1) std::snprintf(s, sizeof s, "FILE(GP,(%d,10),(%d))", 13 + (param >> 6), 26 + ((param >> 1) & 3));
            else std::snprintf(s, sizeof s, "FILE(GP,(%d),())", 10 + ((param >> 1) & 3));
            break;
        case 9: return "FILE(DB3)";
        default: return param & 1 ? "FILE(RFC) DELI(59)" : "FILE(RFC)";
    }
    return s;
}

std::array<std::uint32_t, 256> histogram(const std::string& s) {
    std::array<std::uint32_t, 256> h{};
    for (unsigned char c : s) ++h[c];
    return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint8_t type = data[0] % 11, opts = data[1], param = data[2];
    const std::size_t reps = opts & 1 ? 1 + (data[3] & 0x3F) : 1;
    const std::string body(reinterpret_cast<const char*>(data + 6), size - 6);
    const std::size_t split = body.empty() ? 0 : (std::size_t(data[4]) | std::size_t(data[5]) << 8) % (body.size() + 1);
    std::string first;
    for (std::size_t i = 0; i < reps; ++i) first += body.substr(0, split);
    const std::string a = dir() + "/a", b = dir() + "/b";
    t::write_file(a, first);
    t::write_file(b, body.substr(split));
    const std::string ins = opts & 2 ? a : a + "," + b;
    const std::string base = "WORK(" + dir() + "/) " + (opts & 4 ? "" : "CORE(80) ") + (opts & 8 ? "LIMI(50) " : "");
    const std::string ctl = base + type_statement(type, param);

    const result copy = run(ins, ctl);
    // RFC: a delimited key and a span, compared as values made apart from the records.
    const result sorted = run(ins, ctl + (type == 10 ? " SORT(#2,CHA,A,SPAN(1.2,3.1),LEX,D)" : " SORT(1,4,CHA,A)"));
    if (opts & 16) {   // now and then the same bytes through pipes: the same records, or the same code
        std::vector<std::string> files{first};
        if (!(opts & 2)) files.push_back(body.substr(split));
        const result piped =
            run_piped(files, ctl + (opts & 32 ? (type == 10 ? " SORT(#2,CHA,A,SPAN(1.2,3.1),LEX,D)" : " SORT(1,4,CHA,A)") : ""));
        const result& direct = opts & 32 ? sorted : copy;
        if (piped.code / 100 != direct.code / 100) std::abort();
        if (direct.code == 0 && (piped.count != direct.count || piped.out != direct.out)) std::abort();
    }
    if (copy.code == 0 && sorted.code == 0) {
        // The same records, in another order. DB3 writes its record count at bytes 4-7,
        // over the first record when the header claims to be shorter than that.
        if (copy.count != sorted.count || copy.out.size() != sorted.out.size()) std::abort();
        const bool count_over_records =
            type == 9 && (first.size() < 12 || (std::uint8_t(first[8]) | std::uint8_t(first[9]) << 8) < 8);
        if (!count_over_records && histogram(copy.out) != histogram(sorted.out)) std::abort();
    }
    if (copy.code == 0) {
        // Nothing is written beyond the input bytes, the line end given to the last line
        // of each file, and a trailer.
        if (copy.out.size() > first.size() + body.size() - split + 3 * 16) std::abort();
    }
    return 0;
}
