// Sort's ordering options (-b -d -f -g -h -i -M -n -R -r -V, -k, -t, -u, -s, -z, -S, -T)
// as the tool reads them, and their translation into control statements, which the
// user's statements follow. A key is read as sort reads KEYDEF, with sort's messages,
// and becomes the engine's SPAN key of the same span and order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The ordering letters of one key, or of the global options.
struct order_flags {
    bool blank_start = false, blank_end = false;   // b at POS1, at POS2 (a global -b: both)
    bool dictionary = false, fold = false, general = false, human = false, nonprinting = false, month = false, numeric = false,
         random = false, reverse = false, version = false;
    bool any() const;   // any of b d f g h i M n R r V: the key takes no global option
};

// One key of -k (or of +POS1 -POS2): fields and characters from 1; without an end the
// key runs to the end of the line; end_char 0 is the end of field end_field.
struct key_def {
    std::uint64_t start_field = 1, start_char = 1, end_field = 0, end_char = 0;
    bool end_given = false;
    bool obsolete = false;   // given as +POS1 [-POS2]
    order_flags flags;
};

struct sort_style {
    order_flags global;
    std::vector<key_def> keys;       // in order
    char separator = 0;              // -t SEP
    bool separator_given = false;
    bool unique = false, merge = false, zero_ended = false, stable = false;
    bool csv = false;                // --csv: RFC 4180 records, keys over the fields' values
    std::uint64_t header_lines = 0;  // --header[=N]: the first N records of each input are its header
    bool ordering_given = false;     // any of the ordering options, -k, -t, -u, -s: a SORT is wanted
    std::uint64_t core_k = 0;        // -S in KiB; 0: not given
    std::string temp_dir;            // -T DIR (the first one)
};

// Adds one ordering letter of sort (b d f g h i M n R r V) to flags; false with sort's
// message when the letters so far are incompatible ("options '-gn' are incompatible").
// start: b is the start's (for a key's POS2, false).
bool add_order_letter(order_flags& flags, char letter, bool start, std::string& error);

// The ordering letters of flags as sort writes them, in its order (b d f g h i M n R r V);
// without b and r where sort names incompatible options.
std::string order_letters(const order_flags& f, bool blanks_and_reverse);

// Reads sort's KEYDEF F[.C][OPTS][,F[.C][OPTS]]; false with sort's message.
bool parse_keydef(const std::string& text, key_def& key, std::string& error);

// Reads the obsolete +POS1 [-POS2] (fields and characters from 0): true when pos1 is
// one ("+1", "+0.2nr"); pos2 may be null. A pos2 that is not one gives false with the
// message in error (error empty: pos1 is not one, it is a file name).
bool parse_obsolete_key(const std::string& pos1, const std::string* pos2, key_def& key, std::string& error);

// Reads -S SIZE as sort does (a number, no unit = KiB, b K M G T P E Z Y or % of the
// physical memory) into KiB, at least the engine's least memory; false with the message.
bool parse_size(const std::string& text, std::uint64_t& kib, std::string& error);

// What the statements of the options are for: a sort by the engine (SORT, TIEB for
// sort's last resort, DUPK for -u); the keys alone, which the tool's check and merge
// compare by (they decide ties and equal keys themselves); or none, only the record
// type and the memory and work-file settings.
enum class ordering : unsigned char { sort, keys, none };

// The statements the options stand for, or false with the reason in error.
bool sort_statements(const sort_style& s, ordering wanted, std::string& statements, std::string& error);

// A key without ordering letters of its own takes the global ones.
key_def inherit(key_def k, const sort_style& s);

// Whether the global letters make a key of the whole line when no -k is given: any of
// b d f g h i M n R V (-r alone only reverses the last resort).
bool global_key(const sort_style& s);

// Whether equal keys are ordered by the whole lines (sort's last resort) in the tool's
// sorts, and so in its check and merge: sort does it unless -s or -u.
bool last_resort(const sort_style& s);

// A directory as the WORK statement of work files in it; false when the statement
// cannot hold it (a double quote in it, or too long).
bool work_statement(const std::string& dir, std::string& statement);

}  // namespace cli
