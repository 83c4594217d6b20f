// Result codes of the library: one number per failure, in numeric order.
// Codes 1..9999 leave a batch call as code * 100 + errno; 10000 and up pass unchanged.
#pragma once
#include <cstdint>

namespace rc {
enum : std::uint32_t {
    ok                       = 0,
    raat_no_record_left      = 1,      // record-at-a-time: the run has ended
    stmt_unknown             = 201,    // keyword not in kw_statements
    field_pos_bad            = 202,    // position or field number 0 or not a number
    field_len_missing        = 203,    // field length missing or 0
    field_type_bad           = 204,    // field type missing, unknown or without a comparison
    cond_operator_bad        = 205,    // INCL/OMIT operator missing, unknown, CO/NC on a wrong type
    list_full_or_open        = 206,    // a list is full, or the text ends before it is closed
    literal_bad              = 207,    // literal missing, too long, bad hex or not convertible
    cond_connector_bad       = 208,    // connective not AND or OR
    key_order_bad            = 209,    // SORT/MERG order missing or not A or D
    dest_open_failed         = 210,    // output or work file cannot be opened or created
    out_name_is_input        = 211,    // output file is one of the input files
    no_input_name            = 213,    // the input list holds no (next) name
    input_open_failed        = 214,
    header_create_failed     = 215,
    input_read_failed        = 216,
    header_short_read        = 217,    // first input shorter than the bytes bypassed and kept
    header_write_failed      = 218,
    header_short_write       = 219,
    input_close_failed       = 220,
    prep_close_failed        = 221,    // close after the open-time step or the header save
    memory_alloc_failed      = 225,
    input_seek_failed        = 227,
    merge_open_failed        = 229,    // a work file cannot be opened for merging
    merge_close_dest_failed  = 231,
    output_write_failed      = 240,    // writing the output buffer failed or was short
    alt_key_without_alts     = 242,
    record_too_long          = 245,    // a record is longer than a whole data area
    run_record_too_long      = 246,    // a run record in a work file exceeds a data area
    dup_record_too_long      = 256,    // record longer than the held-record buffer
    sum_without_keys         = 257,
    raat_bad_call_type       = 260,
    raat_not_started         = 261,
    raat_release_after_return = 262,
    header_open_failed       = 301,
    header_read_failed       = 302,
    header_copy_write_failed = 303,
    header_close_failed      = 304,
    dest_close_failed        = 307,
    interm_rename_failed     = 310,
    work_close_failed        = 311,
    work_remove_failed       = 312,
    work_read_failed         = 313,
    work_short_read          = 314,
    record_exceeds_buffer    = 315,    // a record does not fit in the output buffer
    finish_step_failed       = 319,    // DB3 record count could not be written
    header_remove_failed     = 320,
    trailer_write_failed     = 321,
    reposition_failed        = 322,    // moving back to a partial record failed
    outrec_item_bad          = 323,    // OUTR item XXXX, DUPC( not closed
    too_many_records         = 330,    // more than 4,294,967,295 records in one job
    job_cancelled            = 332,    // brel32_cancel, or the progress callback said stop
    no_data_area             = 342,
    addr_operand_bad         = 10001,
    bypass_operand_bad       = 10002,
    incl_syntax              = 10003,
    keyo_operand_bad         = 10004,
    limit_count_missing      = 10005,
    omit_syntax              = 10006,
    outrec_syntax            = 10007,
    reco_length_missing      = 10009,
    keys_not_closed          = 10010,
    file_length_missing      = 10011,  // FILE FIX or PRE without a record length
    file_fe_byte_bad         = 10012,
    file_bt_refused          = 10015,
    file_gp_list_bad         = 10019,
    file_type_bad            = 10033,
    core_operand_bad         = 10051,
    deli_operand_bad         = 10052,
    work_dir_bad             = 10054,
    alts_failed              = 10055,
    dup_list_not_closed      = 10056,
    orig_operand_bad         = 10057,
    open_operand_bad         = 10058,
    sum_list_not_closed      = 10062,
    raat_outrec_with_keys    = 10708,
    fe_without_reco_or_sum_with_dup = 15762,
};
// Two statement flags a < b that may not be combined.
constexpr std::uint32_t conflict(int a, int b) { return 10000u + 100u * unsigned(a) + unsigned(b); }
}  // namespace rc
