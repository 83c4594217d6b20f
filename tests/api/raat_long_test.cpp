// Records longer than a data area handed over one at a time: random lines, some of
// them many areas long, released and fetched back (unbounded and with a bound), against
// the same lines given as a file to a batch job with the same statements. Through
// memory alone and through work files and merges, with duplicates, SUM and OUTR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "brel32.h"
#include "job/vocab.h"
#include "support/support.h"

namespace {
std::int32_t start(const std::string& ctl) {
    std::string text = ctl;
    std::int32_t len = std::int32_t(text.size()), res = -1;
    S_1RAAT(raat_call::start, text.data(), &len, &res);
    return res;
}

// The records fetched, concatenated: with the unbounded return into a buffer that holds
// them all, or with the bounded one from a small buffer that grows to each record that
// does not fit (and is never written past its bound). The last code in *code.
std::string fetch(bool bounded, std::int32_t* code) {
    std::string out;
    std::vector<char> buf(bounded ? 17 : 1 << 20, '#');
    std::int32_t size = bounded ? 16 : std::int32_t(buf.size());
    for (;;) {
        std::int32_t len = -1, res = -1;
        if (bounded) brel32_raat_return(buf.data(), size, &len, &res);
        else S_1RAAT(raat_call::next, buf.data(), &len, &res);
        if (bounded && res == 263) {
            EXPECT_GT(len, size);
            EXPECT_EQ(buf[std::size_t(size)], '#');
            size = len;
            buf.assign(std::size_t(size) + 1, '#');
            continue;
        }
        if (res != 0) {
            *code = res;
            return out;
        }
        out.append(buf.data(), std::size_t(len));
    }
}

std::size_t longer_than(const std::vector<std::string>& lines, std::size_t n) {
    return std::size_t(std::count_if(lines.begin(), lines.end(), [n](const std::string& l) { return l.size() > n; }));
}

struct raat_long : ::testing::Test {
    t::temp_dir dir;
    t::temp_dir work;   // the record-at-a-time runs' work files alone

    std::string batch_job(const std::string& in, const std::string& ctl) {
        const std::string out = dir / "out.txt";
        const std::uint32_t code = t::run(in, out, "WORK(" + dir.path + "/) " + ctl);
        EXPECT_EQ(code, 0u) << ctl << ": " << brel32_result_text(code);
        return t::read_file(out);
    }

    // The lines released one at a time and fetched back; spills says whether a work
    // file was written while they were released.
    std::string raat_run(const std::vector<std::string>& lines, const std::string& ctl, bool bounded, bool spills) {
        EXPECT_EQ(start("WORK(\"" + work.path + "/\") " + ctl), 0) << ctl;
        for (const std::string& l : lines) {
            std::string rec = l;
            std::int32_t len = std::int32_t(rec.size()), res = -1;
            S_1RAAT(raat_call::release, rec.data(), &len, &res);
            if (res != 0) {
                ADD_FAILURE() << ctl << ": release " << res << ": " << brel32_result_text(std::uint32_t(res) * 100);
                return {};
            }
        }
        EXPECT_EQ(!work.names().empty(), spills) << ctl;
        std::int32_t code = 0;
        std::string out = fetch(bounded, &code);
        EXPECT_EQ(code, 1) << ctl;
        EXPECT_TRUE(work.names().empty()) << ctl;   // the work files are gone
        return out;
    }
};

constexpr const char* statements[] = {
    "SORT(1,10,CHA,A)",
    "SORT(1,10,CHA,D) DUPO(B30100)",
    "SORT(1,10,CHA,A) DUPE(B30100)",
    "SORT(1,10,CHA,A) SUM(11,4,NUM)",
    "OUTR(11,E,\"|\",1,10)",   // copy mode: records reformatted on their way back
    "OUTR(1,E,1,E)",           // each longer than the longest released
};

// CORE(400) gives data areas of 10,240 bytes, and the long lines of 11 to 30 KB fit
// in memory beside the short ones: no batch goes to a work file before the records
// are fetched (copy mode with OUTR writes its one batch then).
TEST_F(raat_long, through_memory_as_a_batch_job) {
    const auto lines = t::long_lines(51, 40, 11'000, 30'000);
    ASSERT_GE(longer_than(lines, 10'240), 3u);
    std::string in_bytes;
    for (const auto& l : lines) in_bytes += l;
    t::write_file(dir / "in.txt", in_bytes);
    for (const char* stmts : statements) {
        SCOPED_TRACE(stmts);
        const std::string want = batch_job(dir / "in.txt", std::string("CORE(400) ") + stmts);
        ASSERT_FALSE(want.empty());
        for (const bool bounded : {false, true})
            EXPECT_TRUE(raat_run(lines, std::string("CORE(400) ") + stmts, bounded, false) == want) << bounded;
    }
}

// CORE(80) gives data areas of 2048 bytes and 81,920 bytes of memory: lines of 3 to
// 30 KB go through batches, runs and merges.
TEST_F(raat_long, through_work_files_as_a_batch_job) {
    for (const std::uint64_t seed : {61u, 62u}) {
        SCOPED_TRACE(seed);
        const auto lines = t::long_lines(seed, 400, 3000, 30'000);
        ASSERT_GE(longer_than(lines, 2048), 30u);
        std::string in_bytes;
        for (const auto& l : lines) in_bytes += l;
        t::write_file(dir / "in.txt", in_bytes);
        for (const char* stmts : statements) {
            SCOPED_TRACE(stmts);
            const std::string want = batch_job(dir / "in.txt", std::string("CORE(80) ") + stmts);
            ASSERT_FALSE(want.empty());
            for (const char* front : {"CORE(80) THREADS(1) ", "CORE(80) THREADS(4) "})
                for (const bool bounded : {false, true})
                    EXPECT_TRUE(raat_run(lines, front + std::string(stmts), bounded, true) == want) << front << bounded;
        }
    }
}
}  // namespace
