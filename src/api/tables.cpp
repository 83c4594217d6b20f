// The library's own tables for hosts that read control texts and files themselves: the
// statement keywords with their fewest letters, the record type a control text gives,
// the records a job cuts from bytes of that type, and how a record start is found from
// any place of such a file, so that a host keeps no copy of either rule.
#include "api/api.h"
#include "brel32.h"
#include "io/io.h"
#include "lang/lang.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace {
constexpr std::size_t statement_count = kw_count(kw_statements);
constexpr std::size_t kw_size = kw_statements[0];   // the fewest letters, then the letters

// The keywords' letters as zero-terminated texts, made from kw_statements.
constexpr auto statement_letters = [] {
    std::array<std::array<char, kw_size>, statement_count> out{};
    for (std::size_t i = 0; i < statement_count; ++i)
        for (std::size_t k = 0; k + 1 < kw_size && kw_statements[1 + i * kw_size + 1 + k] != ' '; ++k)
            out[i][k] = char(kw_statements[1 + i * kw_size + 1 + k]);
    return out;
}();
static_assert(statement_letters[22][0] == 'S' && statement_letters[22][3] == 0, "SUM has three letters");

static_assert(sizeof(brel32_record_type::terminator) >= sizeof(job_state::gp_rec_end) &&
              sizeof(brel32_record_type::end_data) >= sizeof(job_state::gp_data_end));
// The host's numbers of the file types are the job's.
constexpr std::int32_t host_types[] = {BREL32_TYPE_FIX, BREL32_TYPE_FE,  BREL32_TYPE_TXT, BREL32_TYPE_VS,
                                       BREL32_TYPE_BT,  BREL32_TYPE_RV,  BREL32_TYPE_CVS, BREL32_TYPE_PRE,
                                       BREL32_TYPE_GP,  BREL32_TYPE_DB3, BREL32_TYPE_RFC};
constexpr std::int32_t job_types[] = {file_type::fix, file_type::fe,  file_type::txt, file_type::vs,  file_type::bt,
                                      file_type::rv,  file_type::cvs, file_type::pre, file_type::gp, file_type::db3,
                                      file_type::rfc};
static_assert(std::size(host_types) == num_file_types && std::ranges::equal(host_types, job_types));

bool fixed_length(std::int32_t t) {
    return t == file_type::fix || t == file_type::fe || t == file_type::pre || t == file_type::db3;
}
bool end_byte_type(std::int32_t t) { return t == file_type::fe || t == file_type::db3; }

// The layout of a job just parsed, in the host's terms.
brel32_record_type record_type_of(const job_state& j) {
    brel32_record_type r{};
    const std::int32_t t = j.file_type;
    r.file_type = t;
    if (fixed_length(t)) r.record_length = j.rec_len;
    if (end_byte_type(t)) r.end_byte = j.eof_byte;
    if (t == file_type::rv) r.length_width = j.len_width == 2 ? 2 : 1;
    if (t == file_type::cvs) r.length_width = j.len_width == 4 ? 4 : 2;
    if (t == file_type::rfc) r.end_byte = j.field_delim;   // the quote opens a field only after it
    if (t == file_type::gp) {
        r.terminator_length = std::clamp(j.gp_rec_end_len, 0, std::int32_t(sizeof j.gp_rec_end));
        r.end_length = std::clamp(j.gp_data_end_len, 0, std::int32_t(sizeof j.gp_data_end));
        std::memcpy(r.terminator, j.gp_rec_end, std::size_t(r.terminator_length));
        std::memcpy(r.end_data, j.gp_data_end, std::size_t(r.end_length));
    }
    return r;
}

// 0 when a job could read files of the type, else the code of the statement that
// would give such a type.
std::uint32_t refuse_type(const brel32_record_type& r) {
    const std::int32_t t = r.file_type;
    if (t < 0 || t >= num_file_types) return rc::file_type_bad;
    if (t == file_type::bt) return rc::file_bt_refused;
    if (fixed_length(t) && r.record_length < 1) return rc::file_length_missing;
    if (end_byte_type(t) && (r.end_byte < 0 || r.end_byte > 255)) return rc::file_fe_byte_bad;
    if (t == file_type::rv && r.length_width != 1 && r.length_width != 2) return rc::file_type_bad;
    if (t == file_type::cvs && r.length_width != 2 && r.length_width != 4) return rc::file_type_bad;
    if (t == file_type::rfc && (r.end_byte < 0 || r.end_byte > 255 || r.end_byte == '"' || r.end_byte == 10))
        return rc::file_type_bad;
    if (t == file_type::gp && (r.terminator_length < 0 || r.terminator_length > std::int32_t(sizeof job_state::gp_rec_end) ||
                               r.end_length < 0 || r.end_length > std::int32_t(sizeof job_state::gp_data_end)))
        return rc::file_gp_list_bad;
    return 0;
}

// The host's record type as the layout fields of the job j.
void take_layout(job_state& j, const brel32_record_type& r) {
    j.file_type = r.file_type;
    if (fixed_length(r.file_type)) j.rec_len = r.record_length;
    if (end_byte_type(r.file_type)) j.eof_byte = std::uint8_t(r.end_byte);
    j.len_width = r.length_width;
    if (r.file_type == file_type::rfc) j.field_delim = r.end_byte == 0 ? std::uint8_t(',') : std::uint8_t(r.end_byte);
    if (r.file_type == file_type::gp) {
        j.gp_rec_end_len = r.terminator_length;
        j.gp_data_end_len = r.end_length;
        std::memcpy(j.gp_rec_end, r.terminator, std::size_t(r.terminator_length));
        std::memcpy(j.gp_data_end, r.end_data, std::size_t(r.end_length));
    }
}

// GP records can be found from any place when every terminator in the bytes ends a
// record and every end-of-data sequence the job meets lies whole between two record
// starts: the terminator does not overlap itself (the job, searching from each record's
// start, would otherwise end records at places that depend on where it began), the end
// sequence does not begin inside a terminator (which the job never searches for it, so
// a search from inside would find a marker the job does not) and holds no terminator
// with bytes after it (a cut after that terminator would split the marker).
bool gp_seekable(const brel32_record_type& r) {
    const auto l1 = std::size_t(r.terminator_length), l2 = std::size_t(r.end_length);
    const std::uint8_t* t = r.terminator;
    const std::uint8_t* e = r.end_data;
    if (l1 == 0) return false;   // no terminator: the data is one record
    for (std::size_t k = 1; k < l1; ++k)
        if (std::memcmp(t, t + l1 - k, k) == 0) return false;
    for (std::size_t j = 1; j < l1 && l2; ++j)
        if (std::memcmp(e, t + j, std::min(l2, l1 - j)) == 0) return false;
    for (std::size_t i = 1; i + l1 < l2; ++i)
        if (std::memcmp(e + i, t, l1) == 0) return false;
    return true;
}

std::int32_t answer(std::uint32_t code, std::uint32_t records, std::int32_t* count, std::int64_t data_end,
                    std::int32_t* data_end_at) {
    if (count) *count = std::int32_t(records);
    if (data_end_at) *data_end_at = std::int32_t(data_end);
    return std::int32_t(code);
}
}  // namespace

BREL32_EXPORT const char* brel32_statement_keyword(std::int32_t index, std::int32_t* min_length) noexcept {
    if (index < 0 || std::size_t(index) >= statement_count) {
        if (min_length) *min_length = 0;
        return nullptr;
    }
    if (min_length) *min_length = kw_statements[1 + std::size_t(index) * kw_size];
    return statement_letters[std::size_t(index)].data();
}

BREL32_EXPORT std::int32_t brel32_record_type_of(const char* control, std::int32_t len, brel32_record_type* type) noexcept {
    std::unique_ptr<job_state> j(new (std::nothrow) job_state);
    if (!j) return std::int32_t(rc::memory_alloc_failed);
    const std::uint32_t code = s_parse_apart(*j, control, len);
    if (code == 0 && type) *type = record_type_of(*j);
    return std::int32_t(code);
}

// The rules read their layout from a job state; this one is the call's own, put in the
// place of the calling thread's for the while.
BREL32_EXPORT std::int32_t brel32_record_ends(const brel32_record_type* type, const void* data, std::int32_t size,
                                              std::int32_t last, std::int32_t* ends, std::int32_t max, std::int32_t* count,
                                              std::int32_t* data_end) noexcept {
    if (!type) return answer(rc::file_type_bad, 0, count, -1, data_end);
    const brel32_record_type r = *type;
    if (const std::uint32_t code = refuse_type(r)) return answer(code, 0, count, -1, data_end);
    std::unique_ptr<job_state> j(new (std::nothrow) job_state);
    if (!j) return answer(rc::memory_alloc_failed, 0, count, -1, data_end);
    take_layout(*j, r);
    j->in.eof = last != 0;
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint32_t n = p && size > 0 ? std::uint32_t(size) : 0;
    static_assert(sizeof(std::int32_t) == sizeof(std::uint32_t));
    std::uint32_t* const out = ends ? reinterpret_cast<std::uint32_t*>(ends) : nullptr;
    job_state* const callers = gv_job;
    gv_job = j.get();
    const record_walk w = s_walk_records(n ? p : reinterpret_cast<const std::uint8_t*>(""), n, out,
                                         max > 0 ? std::uint32_t(max) : 0);
    gv_job = callers;
    return answer(w.cut ? std::uint32_t(rc::input_ends_inside_record) : 0u, w.records, count, w.data_end, data_end);
}

BREL32_EXPORT std::int32_t brel32_record_seek(const brel32_record_type* type, std::int32_t* step, std::int32_t* lead,
                                              std::int32_t* marks) noexcept {
    if (step) *step = 0;
    if (lead) *lead = 0;
    if (marks) *marks = 0;
    if (!type) return std::int32_t(rc::file_type_bad);
    const brel32_record_type r = *type;
    if (const std::uint32_t code = refuse_type(r)) return std::int32_t(code);
    if (marks) *marks = end_byte_type(r.file_type) || r.file_type == file_type::txt || (r.file_type == file_type::gp && r.end_length > 0);
    if (fixed_length(r.file_type)) {
        if (step) *step = r.record_length;
    } else if (r.file_type == file_type::txt) {
        if (lead) *lead = 2;   // CR LF, which always ends a record
    } else if (r.file_type == file_type::gp && gp_seekable(r)) {
        if (lead) *lead = r.terminator_length;
    }
    return 0;
}
