// Message boxes and the progress display of the tool. Both write to standard error; the
// progress line is redrawn in place with a carriage return and erased to the line's end,
// so it is drawn only when standard error is a terminal (the caller decides).
#include "terminal.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr int id_ok = 1, id_yes = 6, id_no = 7;
constexpr unsigned mb_yes_no = 4;
constexpr auto redraw_every = std::chrono::milliseconds(250);

bool line_shown = false;
std::chrono::steady_clock::time_point last_draw{};

// The text without carriage returns (the pause text holds a line feed and a CR).
std::string plain(const char* text) {
    std::string s;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '\r') s += *p;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

unsigned terminal_width() {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Reads one answer line from standard input; false at its end.
bool read_answer(char* buf, int size) {
    if (!std::fgets(buf, size, stdin)) return false;
    return true;
}

int ask(const std::string& text, const char* caption, unsigned type) {
    if (type != mb_yes_no) {
        std::fprintf(stderr, "%s: %s\nPress Enter to continue. ", caption, text.c_str());
        std::fflush(stderr);
        char buf[256];
        read_answer(buf, sizeof buf);
        return id_ok;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    for (;;) {
        std::fprintf(stderr, "[y/n] ");
        std::fflush(stderr);
        char buf[256];
        if (!read_answer(buf, sizeof buf)) {
            std::fputc('\n', stderr);
            return id_yes;
        }
        if (buf[0] == 'y' || buf[0] == 'Y') return id_yes;
        if (buf[0] == 'n' || buf[0] == 'N') return id_no;
    }
}
}  // namespace

int message_box(void*, const char* text, const char* caption, unsigned type) {
    const int e = errno;   // the library's error number travels with its result code
    progress_clear();
    const std::string t = plain(text);
    const char* cap = caption ? caption : "";
    int answer;
    if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
        answer = ask(t, cap, type);
    } else {
        std::fprintf(stderr, "%s: %s\n", cap, t.c_str());
        answer = type == mb_yes_no ? id_yes : id_ok;
    }
    errno = e;
    return answer;
}

void format_bytes(std::int64_t n, char* out, unsigned size) {
    static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (n < 1024) {
        std::snprintf(out, size, "%" PRId64 " B", n);
        return;
    }
    double v = double(n) / 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 3) { v /= 1024.0; ++u; }
    std::snprintf(out, size, "%.1f %s", v, units[u]);
}

int progress_show(void*, const brel32_progress* p) {
    if (p->event == BREL32_PROGRESS_START) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (line_shown && p->event != BREL32_PROGRESS_END && now - last_draw < redraw_every) return 0;
    const int e = errno;
    last_draw = now;

    char read[32], total[32];
    format_bytes(p->bytes_read, read, sizeof read);
    std::string line = "brel32: ";
    if (p->bytes_total > 0) {
        format_bytes(p->bytes_total, total, sizeof total);
        const auto pct = p->bytes_read >= p->bytes_total ? 100 : int(p->bytes_read * 100 / p->bytes_total);
        line += std::to_string(pct) + "%, " + read + " of " + total;
    } else {
        line += std::string(read) + " read";
    }
    line += ", " + std::to_string(p->records_read) + " records";
    if (p->runs_written) line += ", " + std::to_string(p->runs_written) + " runs";
    if (p->merge_pass) line += ", merge pass " + std::to_string(p->merge_pass);
    if (p->event == BREL32_PROGRESS_MERGING) line += ", " + std::to_string(p->records_written) + " merged";
    const unsigned width = terminal_width();
    if (line.size() >= width) line.resize(width > 1 ? width - 1 : 0);   // a wrapped line cannot be redrawn

    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    line_shown = true;
    errno = e;
    return 0;
}

void progress_clear() {
    if (!line_shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    line_shown = false;
}

}  // namespace cli
