// Interface of the statements room: the dispatcher that reads the control text, the
// handler of every statement, and the checks after the last one. Each handler is
// called by the dispatcher with the scan just after its keyword, reads its operands
// and ends with gv.err_flag 0, or 1 with gv.ret_code set.
#pragma once

// The control statements: the dispatcher reads them all, then the checks run.
int s_parse_statements();  // 0 = parsed and checked; 1 = failed (ret_code set)
void s_check_statements();
void s_check_conflicts();
// Whether statement flags a < b (1..20) may not both be set.
bool s_flags_conflict(int a, int b);

void s_stmt_addr();        // ADDR, ADDR(RRN)
void s_stmt_bypass();      // BYPA, BYPA(count,unit)
void s_stmt_core();        // CORE(size), CORE(size,unit)
void s_stmt_deli();        // DELI, DELI(code)
void s_stmt_file();        // FILE(type, ...)
void s_stmt_incl();        // INCL(conditions)
void s_stmt_keyo();        // KEYO, KEYO(RRN)
void s_stmt_limit();       // LIMI(n), LAST(n)
void s_stmt_omit();        // OMIT(conditions)
void s_stmt_outr();        // OUTR(items)
void s_stmt_pause();       // PAUS
void s_stmt_reco();        // RECO(n)
void s_stmt_work();        // WORK(directory)
void s_stmt_alts();        // ALTS(file)
void s_stmt_equa();        // EQUA
void s_stmt_dupo();        // DUPO, DUPO(items)
void s_stmt_dupe();        // DUPE, DUPE(items)
void s_stmt_dupi();        // DUPI, DUPI(items)
void s_stmt_orig();        // ORIG(n)
void s_stmt_apos();        // APOS
void s_stmt_sum();         // SUM, SUM(pos,len,type, ...)
void s_stmt_appe();        // APPE
void s_stmt_over();        // OVER
void s_stmt_open();        // OPEN(n)
void s_stmt_noyi();        // NOYI
void s_stmt_verb();        // VERB
void s_stmt_debug();       // DEBU
void s_stmt_threads();     // THREADS(n)
void s_stmt_tieb();        // TIEB, TIEB(A), TIEB(D)
void s_stmt_dupk();        // DUPK, DUPK(Bn)
void s_parse_keys();       // SORT and MERG
void s_parse_merge();      // MERG: the keys, and the inputs are meant to be in order

// The item lists of ADDR (one RRN item) and KEYO (RRN, then one field per key); both
// set the OUTR flag. Called by the statement checks after the keys are known.
void s_outrec_addr();
void s_outrec_keyo();

// Reads gv.ctl_text as exactly one FILE statement and checks it, as the host gives its
// default record type; err_flag 1 with file_type_bad when the text holds anything else.
void s_parse_lone_file();
// Takes the host's default record type out of the job (gv.default_file_flag) when a
// statement or a record-at-a-time start names the records.
void s_drop_default_file();
