// The record type a job has until a FILE or RECO statement names one: TXT (lines
// ending in CR LF), unless the host has set another with a FILE statement of its own
// (brel32_set_default_file). That setting is process-wide, held here and not in the
// job state: it outlives every job and every reset. Each job reset applies it, and the
// first FILE or RECO statement, or a record-at-a-time start, drops it again
// (s_drop_default_file of the statement room).
#include "api/api.h"

#include <cstring>

#include "parse/parse.h"

namespace {
// The settings of the host's FILE statement; set = 0 while TXT is the default.
struct default_records {
    std::uint8_t set = 0;
    std::int32_t file_type = 0;
    std::int32_t rec_len = 0;
    std::uint8_t eof_byte = 0;
    std::uint8_t gp_rec_end[16] = {};
    std::int32_t gp_rec_end_len = 0;
    std::uint8_t gp_data_end[15] = {};
    std::int32_t gp_data_end_len = 0;
};
constinit default_records host_default{};   // process-wide host setting, see above

// The fields that say what a record is, from the job to the setting or back.
template <class To, class From>
void copy_layout(To& to, const From& from) {
    static_assert(sizeof to.gp_rec_end == sizeof from.gp_rec_end && sizeof to.gp_data_end == sizeof from.gp_data_end);
    to.file_type = from.file_type;
    to.rec_len = from.rec_len;
    to.eof_byte = from.eof_byte;
    std::memcpy(to.gp_rec_end, from.gp_rec_end, sizeof to.gp_rec_end);
    to.gp_rec_end_len = from.gp_rec_end_len;
    std::memcpy(to.gp_data_end, from.gp_data_end, sizeof to.gp_data_end);
    to.gp_data_end_len = from.gp_data_end_len;
}
}  // namespace

void s_apply_default_file() {
    if (!host_default.set) return;
    gv.stmt_flags[flag::txt] = 0;
    copy_layout(gv, host_default);
    gv.default_file_flag = std::uint8_t(flag::of_file_type(host_default.file_type));
    gv.stmt_flags[gv.default_file_flag] = 1;
}

// The control text holds exactly one FILE statement (s_parse_lone_file).
void s_set_default_file() {
    host_default.set = 0;
    s_parse_lone_file();
    if (gv.err_flag) return;
    copy_layout(host_default, gv);
    host_default.set = 1;
    s_ok();
}

void s_clear_default_file() { host_default.set = 0; }
