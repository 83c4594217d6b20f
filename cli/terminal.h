// What the tool shows on the terminal while a job runs: the library's message boxes
// (the pause prompt, the debug windows) and the one-line progress display.
#pragma once
#include <cstdint>

#include "brel32.h"

namespace cli {

// Message boxes. On a terminal (standard input and standard error both are one) the
// pause prompt waits for Enter and a Yes/No box asks y/n; otherwise the text goes to
// standard error and the box is answered OK or Yes at once.
int message_box(void* owner, const char* text, const char* caption, unsigned type);

// The progress display: a line on standard error, redrawn at most a few times a
// second, and cleared by progress_clear (before any other text and at the end).
int progress_show(void* user, const brel32_progress* p);   // 0: the job goes on
void progress_clear();

// "12.3 MiB"; exact bytes below 1 KiB.
void format_bytes(std::int64_t n, char* out, unsigned size);

}  // namespace cli
