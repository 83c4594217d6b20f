// The plan of each merge pass: one routine decides, from the job's threads, the pass's
// runs, its destination and the statements in force, which merge runs the pass (in key
// ranges on the threads, in two levels, in groups of runs, or the one-thread loop) and
// on how many threads, and keeps it in gv.plan with the reason, which the pass's line
// gives (gv.pass_lines, and a debug box under DEBU).
#include "sort/sort.h"

#include "io/io.h"
#include "job/hooks.h"
#include "platform/platform.h"
#include "store/store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
// Rounds of key ranges over blocks below this many bytes cost more than the threads
// save: a round cannot take more than the blocks hold, and its cuts and hand-overs are
// paid again for every round. Tests take the ranges with blocks and buffers of any size.
constexpr std::uint32_t ranged_min_block = 1024 * 1024;
constexpr std::uint32_t test_min_buffer = 16;
// Fewer runs than this merge in one piece: the streams' copies, or the groups' files,
// would cost more than the shorter tree saves.
constexpr std::uint32_t min_split_leaves = 4;
// The lines of a job of very many passes stop here.
constexpr std::size_t max_line_bytes = 64 * 1024;

std::uint64_t ptr_bytes() { return std::uint64_t(gv.num_ptrs) * sizeof(rec_elem); }

// The reason, put together: first the faster merges not taken and why, then why the one
// taken was, where it has a reason of its own.
void add_why(pass_plan& p, const char* what, const char* why) {
    const std::size_t used = std::strlen(p.why);
    std::snprintf(p.why + used, sizeof p.why - used, "%s%s%s", used ? "; " : "", what, why);
}

// The groups of a group pass over leaves runs on width threads; 1 (why set) when the
// pass is not split.
std::uint32_t group_count(std::uint32_t width, std::uint32_t leaves, const char*& why) {
    if (width < 3) return why = "fewer than three threads", 1;
    if (leaves < min_split_leaves || leaves > max_slots) return why = "fewer than four runs", 1;
    const std::uint32_t g = std::min({s_split_workers(), max_pass_groups, leaves / 2});
    if (g < 2) return why = "fewer than two workers", 1;
    if (std::uint64_t(g) * gv.data_area_size > ptr_bytes()) return why = "no room for a buffer per group", 1;
    return g;
}

// Where the driver knows how few runs need merging for the rest of the input to fit
// the slots (gv.interm_runs), an intermediate pass merges only that many of the last
// runs: the rest stay. A pass cut into groups leaves a run per group, and merges as many
// more.
void choose_runs(std::uint32_t groups) {
    const std::uint32_t first = std::uint32_t(gv.first_mergefile);
    const std::uint32_t want = gv.interm_runs >= 2 ? gv.interm_runs + groups - 1 : 0;
    gv.interm_runs = 0;
    if (want >= 2 && gv.num_workfiles > want && gv.num_workfiles - want + 1 > first)
        gv.first_mergefile = std::int32_t(gv.num_workfiles - want + 1);
}

bool areas_ready(std::uint32_t base, std::uint32_t k) {
    for (std::uint32_t s = base; s < base + k; ++s)
        if (s > gv.last_data_area || !gv.data_areas[s]) return false;
    return true;
}

// Why the threads of a ranged pass cannot write their records themselves, each range at
// its place, or nullptr when they can (p.in_place and p.dest_at then set): the
// destination takes writes at any offset and every record goes out as it stands (run
// records into a work file, or a plain output without the duplicate step or OUTR), and
// the blocks and buffers are large enough to pay. Keeps errno.
const char* in_place_refused(pass_plan& p, std::uint32_t width, std::uint32_t base, std::uint32_t k) {
    const bool run_form = gv.interm_pass != 0;
    if (!run_form && gv.dup_on) return "the duplicate step";
    if (!run_form && gv.stmt_flags[flag::outr]) return "OUTR";
    if ((!run_form && gv.out_fd <= 0) || !s_output_idle()) return "the output buffer is in use";
    if (gv.data_area_size < ranged_min_block && !gv.tests.ranged_merge) return "blocks under 1 MB";
    std::int64_t at = 0;   // an intermediate pass writes a new work file from its start
    if (!run_form) {
        const int e = s_sys_errno();
        at = s_sys_seek(gv.out_fd, 0, SEEK_CUR);
        s_sys_set_errno(e);
        if (at < 0) return "an output written in order (a pipe or a terminal)";
    }
    if (s_ranged_buffer_size(width, base, k) < (gv.tests.ranged_merge ? test_min_buffer : ranged_min_buffer))
        return "buffers under 64 KB";
    p.in_place = true;
    p.dest_at = at;
    return nullptr;
}

// Whether the pass merges in key ranges; false with the reason in why. Where the
// threads cannot write in place, the job's thread as the one writer measured slower
// than the one-thread merge: only tests take the ranges then.
bool ranged_fits(pass_plan& p, std::uint32_t width, std::uint32_t base, std::uint32_t k, const char*& why) {
    if (raat_mode()) return why = "a record-at-a-time run", false;
    if (k < 2 || k > max_slots) return why = "one run", false;
    const char* refused = in_place_refused(p, width, base, k);
    if (refused && !gv.tests.ranged_merge) return why = refused, false;
    if (s_ranged_share(p.in_place, k) == 0) {
        p.in_place = false;
        return why = "no room for the lists of the runs' records", false;
    }
    p.kind = merge_kind::ranged;
    p.threads = width;
    add_why(p, "", p.in_place ? "the threads write the records at their places" : "asked for by a test");
    return true;
}

// Whether the pass merges in two levels (any destination, any statement); false with
// the reason in why. With a single worker the job's thread merges the second group's
// runs beside the worker's stream.
bool streamed_fits(pass_plan& p, std::uint32_t k, const char*& why) {
    if (k < min_split_leaves || k > max_slots) return why = "fewer than four runs", false;
    const std::uint32_t workers = s_split_workers();
    if (workers == 0) return why = "no worker to be had", false;
    const std::uint32_t groups = workers >= 2 ? std::min({workers, max_pass_streams, k / 2}) : 2;
    const std::uint32_t streams = workers >= 2 ? groups : 1;
    if (std::uint64_t(streams) * stream_buffers * gv.data_area_size > ptr_bytes()) return why = "no room for the streams", false;
    p.kind = merge_kind::streamed;
    p.threads = streams + 1;
    p.groups = groups;
    return true;
}

// Appends a line to the job's lines, which stay zero-ended; a job of very many passes
// keeps the first of them.
void keep_line(const char* line) {
    std::vector<char>& v = gv.pass_lines;
    const std::size_t have = v.empty() ? 0 : v.size() - 1;
    if (have >= max_line_bytes) return;
    if (have + std::strlen(line) > max_line_bytes) line = "further passes not listed\n";
    const std::size_t n = std::strlen(line);
    try {
        v.reserve(have + n + 1);
    } catch (const std::bad_alloc&) {
        return;   // the line is only told
    }
    if (!v.empty()) v.pop_back();
    v.insert(v.end(), line, line + n);
    v.push_back(0);
}

// The pass's line, kept for the host (the tool's -v) and shown under DEBU.
void report(const pass_plan& p, std::uint32_t k) {
    const char* into = gv.interm_pass ? "a work file" : raat_mode() ? "the caller" : "the output";
    char how[64];
    switch (p.kind) {
        case merge_kind::ranged: std::snprintf(how, sizeof how, "in key ranges on %u threads", p.threads); break;
        case merge_kind::streamed: std::snprintf(how, sizeof how, "in two levels on %u threads", p.threads); break;
        case merge_kind::groups: std::snprintf(how, sizeof how, "in %u groups on %u threads", p.groups, p.threads); break;
        case merge_kind::one_thread: std::snprintf(how, sizeof how, "on one thread"); break;
    }
    char line[64 + sizeof how + sizeof p.why];
    std::snprintf(line, sizeof line, "merge pass %u: %u run%s into %s %s: %s\n", gv.passes_planned, k, k == 1 ? "" : "s", into,
                  how, p.why);
    keep_line(line);
    if (gv.debug) {
        std::snprintf(gv.debug_text, sizeof gv.debug_text, "%s", line);
        s_debug_box();
    }
}
}  // namespace

void s_plan_pass() {
    pass_plan p;
    const std::uint32_t width = s_split_width();
    std::uint32_t groups = 1;
    const char* no_groups = nullptr;
    if (gv.interm_pass) {
        const std::uint32_t first = std::uint32_t(gv.first_mergefile);
        groups = group_count(width, gv.num_workfiles >= first ? gv.num_workfiles - first + 1 : 0, no_groups);
        choose_runs(groups);
    }
    const std::uint32_t base = gv.first_mergefile > 0 ? std::uint32_t(gv.first_mergefile - 1) : 0;
    const std::uint32_t k = gv.num_workfiles > base ? gv.num_workfiles - base : 0;
    if (width < 2) {
        add_why(p, "", "THREADS(1)");
    } else if (!gv.interm_pass && raat_mode()) {
        add_why(p, "", "records go back to the caller one at a time");
    } else if (gv.long_records) {
        add_why(p, "", "a record longer than a data area, which its run's reader gives a room of its own");
    } else {
        if (gv.interm_pass && groups > 1) {
            // The runs merged are fewer now: enough of them for as many groups?
            const char* refused = nullptr;
            if (group_count(width, k, refused) < groups) no_groups = refused ? refused : "too few runs for the groups";
            else if (!areas_ready(base, k)) no_groups = "a run without a data area";
        }
        if (gv.interm_pass && !no_groups) {
            p.kind = merge_kind::groups;
            p.threads = groups;
            p.groups = groups;
            add_why(p, "", "the threads read, merge and write side by side");
        } else {
            if (gv.interm_pass) add_why(p, "not in groups: ", no_groups);
            const char* no_ranges = nullptr;
            const char* no_streams = nullptr;
            if (!ranged_fits(p, width, base, k, no_ranges)) {
                add_why(p, "not in key ranges: ", no_ranges);
                if (!streamed_fits(p, k, no_streams)) add_why(p, "not in two levels: ", no_streams);
            }
        }
    }
    ++gv.passes_planned;
    gv.plan = p;
    report(p, k);
}
