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
#include <vector>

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
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    std::snprintf(out, size, "%.1f %s", v, units[u]);
}

namespace {
// The share of the job done, in percent. Reading the input is the whole job while it
// fits in memory; once sorted runs go to work files, reading is the first half and the
// final merge, which passes every record once more, the second. 100 is shown only at
// the end of a job that has succeeded; -1 when the input's size is unknown.
int percent_done(const brel32_progress* p) {
    if (p->event == BREL32_PROGRESS_END) return 100;
    if (p->bytes_total <= 0) return -1;
    const double read = p->bytes_read >= p->bytes_total ? 1.0 : double(p->bytes_read) / double(p->bytes_total);
    double done = read;
    if (p->runs_written) {
        const bool merging = read >= 1.0 && p->merge_pass > 0 && p->records_read > 0;
        const double merged = merging ? double(p->records_written) / double(p->records_read) : 0.0;
        done = read < 1.0 || !merging ? read / 2 : 0.5 + (merged > 1.0 ? 1.0 : merged) / 2;
    }
    const int pct = int(done * 100);
    return pct > 99 ? 99 : pct;
}

// The parts of the progress line, the most important first.
std::vector<std::string> progress_parts(const brel32_progress* p) {
    char read[32], total[32];
    format_bytes(p->bytes_read, read, sizeof read);
    std::vector<std::string> parts;
    const int pct = percent_done(p);
    if (p->bytes_total > 0) {
        format_bytes(p->bytes_total, total, sizeof total);
        parts.push_back("brel32: " + std::to_string(pct) + "%");
        parts.push_back(std::string(read) + " of " + total);
    } else {
        parts.push_back("brel32: " + std::string(read) + " read");
    }
    parts.push_back(std::to_string(p->records_read) + " records");
    if (p->runs_written) parts.push_back(std::to_string(p->runs_written) + " runs");
    if (p->merge_pass) parts.push_back("merge pass " + std::to_string(p->merge_pass));
    if (p->event == BREL32_PROGRESS_MERGING) parts.push_back(std::to_string(p->records_written) + " merged");
    return parts;
}

// As many whole parts as fit in width - 1 columns (a line that wraps cannot be
// redrawn in place); the first part at least, cut only when nothing else fits.
std::string fit_line(const std::vector<std::string>& parts, unsigned width) {
    const std::size_t room = width > 1 ? width - 1 : 0;
    std::string line = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (line.size() + 2 + parts[i].size() > room) break;
        line += ", " + parts[i];
    }
    if (line.size() > room) line.resize(room);
    return line;
}
}  // namespace

int progress_show(void*, const brel32_progress* p) {
    if (p->event == BREL32_PROGRESS_START) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (line_shown && p->event != BREL32_PROGRESS_END && now - last_draw < redraw_every) return 0;
    const int e = errno;
    last_draw = now;
    const std::string line = fit_line(progress_parts(p), terminal_width());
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
