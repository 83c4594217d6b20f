// Fuzz target: random record types (bad ones included) and random bytes through
// brel32_record_ends. Each call reads only the bytes it is given (buffers of exactly
// their size); a walk of the bytes piece by piece finds what one call over them finds;
// and for the types a FILE statement names without a header, a copy job of the same
// bytes reads as many records, or fails as the walk says.
//
// Input layout: byte 0 file type (values past the eleven types too), byte 1 record length
// (signed), byte 2 end byte, RFC delimiter or width, byte 3 the two GP list lengths (4 bits each),
// byte 4 how the pieces are cut, then 16 bytes of the GP lists, then the file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brel32.h"
#include "support.h"

namespace {
struct walk {
    std::int32_t code = 0;
    std::vector<std::int32_t> ends;
    std::int32_t data_end = -1;
};

// One call over bytes [from, to) of s, copied into a buffer of exactly that size.
std::int32_t call(const brel32_record_type& t, const std::string& s, std::size_t from, std::size_t to, bool last,
                  std::vector<std::int32_t>& ends, std::int32_t& count, std::int32_t& data_end) {
    std::vector<std::uint8_t> buf(s.begin() + std::ptrdiff_t(from), s.begin() + std::ptrdiff_t(to));
    return brel32_record_ends(&t, buf.data(), std::int32_t(buf.size()), last, ends.data(), std::int32_t(ends.size()), &count,
                              &data_end);
}

walk whole(const brel32_record_type& t, const std::string& s) {
    walk w;
    w.ends.assign(s.size() + 1, 0);
    std::int32_t count = -1;
    w.code = call(t, s, 0, s.size(), true, w.ends, count, w.data_end);
    if (count < 0 || std::size_t(count) > s.size() || (w.code != 0 && count != 0 && w.code != 331)) std::abort();
    w.ends.resize(std::size_t(count));
    return w;
}

walk in_pieces(const brel32_record_type& t, const std::string& s, std::uint8_t cut) {
    walk w;
    const std::size_t step = 1 + cut % 13, room = 1 + (cut >> 4);
    std::size_t at = 0, upto = step;
    for (;;) {
        upto = std::min(upto, s.size());
        const bool last = upto == s.size();
        std::vector<std::int32_t> ends(room);
        std::int32_t count = -1, end = -1;
        w.code = call(t, s, at, upto, last, ends, count, end);
        for (std::int32_t i = 0; i < count; ++i) w.ends.push_back(std::int32_t(at) + ends[std::size_t(i)]);
        if (end >= 0) {
            w.data_end = std::int32_t(at) + end;
            return w;
        }
        if (w.code != 0 || (last && std::size_t(count) < room)) return w;
        if (count > 0) at += std::size_t(ends[std::size_t(count) - 1]);
        upto = std::max(upto, at) + (count == 0 ? step : 0);
    }
}

std::string list_of(const std::uint8_t* b, std::int32_t n) {
    std::string s = "(";
    for (std::int32_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(b[i]);
    return s + ")";
}

// The FILE and RECO statements of the type, "" where a job cannot be given it so.
std::string statements_of(const brel32_record_type& t) {
    const std::string n = std::to_string(t.record_length);
    switch (t.file_type) {
        case BREL32_TYPE_FIX: return "FILE(FIX," + n + ")";
        case BREL32_TYPE_PRE: return "FILE(PRE," + n + ")";
        case BREL32_TYPE_FE: return t.end_byte > 0 ? "FILE(FE," + std::to_string(t.end_byte) + ") RECO(" + n + ")" : "";
        case BREL32_TYPE_TXT: return "FILE(TXT)";
        case BREL32_TYPE_VS: return "FILE(VS)";
        case BREL32_TYPE_GP:
            return "FILE(GP," + list_of(t.terminator, t.terminator_length) + "," + list_of(t.end_data, t.end_length) + ")";
        case BREL32_TYPE_RFC:   // the delimiter 0 is the comma
            if (t.end_byte == 0) return "FILE(RFC)";
            return t.end_byte == '"' || t.end_byte == 10 || t.end_byte > 255 ? "" : "FILE(RFC) DELI(" + std::to_string(t.end_byte) + ")";
        default: return "";
    }
}

// A directory of the run's own for the job's files, removed when the run ends.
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
    static const bool removed_at_exit = std::atexit([] {
        std::remove((d + "/in").c_str());
        ::rmdir(d.c_str());
    }) == 0;
    (void)removed_at_exit;
    return d;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 21) return 0;
    brel32_record_type type{};
    type.file_type = data[0] % 13;
    type.record_length = std::int8_t(data[1]) % 40;
    type.end_byte = data[2] == 0xFF ? 256 : data[2];
    type.length_width = data[2] % 5;
    type.terminator_length = data[3] & 15;
    type.end_length = data[3] >> 4;
    std::memcpy(type.terminator, data + 5, 8);
    std::memcpy(type.end_data, data + 13, 8);
    if (type.file_type == BREL32_TYPE_GP && type.terminator_length > 8) type.terminator_length += 9;   // now and then too long
    const std::string bytes(reinterpret_cast<const char*>(data + 21), size - 21);

    const walk w = whole(type, bytes);
    const walk p = in_pieces(type, bytes, data[4]);
    if (p.code != w.code || p.ends != w.ends || p.data_end != w.data_end) std::abort();
    for (std::size_t i = 0; i < w.ends.size(); ++i)
        if (w.ends[i] < 1 || std::size_t(w.ends[i]) > bytes.size() || (i && w.ends[i] <= w.ends[i - 1])) std::abort();

    const std::string ctl = w.code == 0 || w.code == 331 ? statements_of(type) : "";
    if (ctl.empty()) return 0;
    const std::string in = dir() + "/in", out = dir() + "/out";
    t::write_file(in, bytes);
    std::int32_t n = -1, r = -1;
    const std::uint32_t code = S_2MAINS(nullptr, in.data(), std::int32_t(in.size()), out.data(), std::int32_t(out.size()),
                                        ctl.data(), std::int32_t(ctl.size()), &n, &r);
    std::remove(out.c_str());
    if (w.code == 331 ? code / 100 != 331 : code != 0 || std::size_t(n) != w.ends.size()) std::abort();
    return 0;
}
