// Runs control texts through the parser as a job does: the job reset, then
// s_parse_statements over exactly the bytes of the text (held in a buffer of that
// size, so a read past its end shows in the sanitizer build).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "api/api.h"
#include "lang/lang.h"
#include "parse/parse.h"

namespace pt {
// The text of the last parse; it stays alive until the next one.
inline std::unique_ptr<std::uint8_t[]>& text_buf() {
    static std::unique_ptr<std::uint8_t[]> buf;
    return buf;
}

inline const std::uint8_t* hold(std::string_view text) {
    auto& buf = text_buf();
    buf = std::make_unique<std::uint8_t[]>(text.size() + (text.empty() ? 1 : 0));
    if (!text.empty()) std::memcpy(buf.get(), text.data(), text.size());
    return buf.get();
}

// Parses text after a job reset; in record-at-a-time mode the start's settings apply.
// Returns 0 or the result code.
inline std::uint32_t parse(std::string_view text, bool raat = false) {
    gv.in_names = nullptr;
    gv.in_names_len = 0;
    gv.out_name = nullptr;
    gv.out_name_len = 0;
    gv.ctl_text = hold(text);
    gv.ctl_len = std::int32_t(text.size());
    s_reset_job();
    if (raat) {
        gv.stmt_flags[flag::txt] = 0;
        gv.file_type = file_type::fix;
        gv.stmt_flags[flag::raat] = 1;
    }
    gv.err_flag = 0;
    gv.ret_code = 0;
    const int r = s_parse_statements();
    if (r != gv.err_flag) return 0xFFFFFFFFu;   // the return and the flag must agree
    return r ? gv.ret_code : 0;
}

// Starts a scan over text without parsing.
inline void scan(std::string_view text) {
    gv.scan.cur = hold(text);
    gv.scan.end = gv.scan.cur + text.size();
}
}  // namespace pt
