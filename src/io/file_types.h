// The eleven file types inside the file room: the extraction rule of each (how the next
// record is recognised in bytes read from an input file) and the tables of routines
// indexed by gv.file_type. Only the file room and its tests include this header.
#pragma once
#include <cstdint>
#include <span>
#include "job/job_state.h"

// What an extraction rule finds at the start of the bytes it is given.
enum class take : std::uint8_t {
    none,     // no whole record lies there (yet)
    record,   // a whole record of len bytes
    end,      // an end-of-data marker stands len bytes on (the unfinished last line
              // of TXT and GP in front of it is a record of its own)
};
struct found {
    take what;
    std::uint32_t len;
};

// A rule looks only at the bytes it is given, never beyond them. It reads the layout
// settings from gv (rec_len, eof_byte, len_width, the GP lists) and the cursor's eof,
// which tells it that no further bytes will follow the ones it sees.
using extract_rule = found (*)(const input_cursor& c, std::span<const std::uint8_t> bytes);
using type_step = void (*)();

extern const extract_rule extract_rules[num_file_types];
extern const type_step type_open_steps[num_file_types];
extern const type_step trailer_steps[num_file_types];
extern const type_step finish_steps[num_file_types];

// The records of a long stretch of line bytes from p on (TXT, or GP ended by one byte
// with no end-of-data sequence), found and laid on the job's threads; answers how many
// bytes they take (0 where the one-thread extraction is to take them all: another
// type, few bytes, one thread, LIMI or ORIG, an end-of-data byte among them, or no
// room). The room's counters and the file's record count move on as the one-thread
// extraction moves them, which takes the rest: the cut record, the last line, the
// records beyond the room.
std::uint32_t s_extract_lines_split(input_cursor& c, elem_room& room, const std::uint8_t* p, std::uint32_t n);

// gv.file_type as a table index; a value outside the eleven types acts as BT (nothing).
inline int file_type_index() {
    return gv.file_type >= 0 && gv.file_type < num_file_types ? int(gv.file_type) : int(file_type::bt);
}
