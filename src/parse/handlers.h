// The statement handlers of this room and the helpers they share. Each handler is
// called by the dispatcher with the scan just after its keyword, reads its operands
// and ends with gv.err_flag 0, or 1 with gv.ret_code set. Internal to parse/.
#pragma once
#include <cstdint>

void s_stmt_addr();        // ADDR, ADDR(RRN)
void s_stmt_bypass();      // BYPA, BYPA(count,unit)
void s_stmt_core();        // CORE(size), CORE(size,unit)
void s_stmt_deli();        // DELI, DELI(code)
void s_stmt_file();        // FILE(type, ...)
void s_stmt_keyo();        // KEYO, KEYO(RRN)
void s_stmt_limit();       // LIMI(n), LAST(n)
void s_stmt_pause();       // PAUS
void s_stmt_reco();        // RECO(n)
void s_stmt_work();        // WORK(directory)
void s_stmt_equa();        // EQUA
void s_stmt_dupo();        // DUPO, DUPO(items)
void s_stmt_dupe();        // DUPE, DUPE(items)
void s_stmt_dupi();        // DUPI, DUPI(items)
void s_stmt_orig();        // ORIG(n)
void s_stmt_apos();        // APOS
void s_stmt_appe();        // APPE
void s_stmt_over();        // OVER
void s_stmt_open();        // OPEN(n)
void s_stmt_noyi();        // NOYI
void s_stmt_verb();        // VERB
void s_stmt_debug();       // DEBU
void s_parse_keys();       // SORT and MERG

// Reads the next operand token with the statement delimiters; false at end of text.
bool s_operand();
// Reads "(" and one operand token after it; false when either is missing.
bool s_paren_operand();
