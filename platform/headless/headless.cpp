#include "platform/headless/headless.h"

#include <cerrno>
#include <cstdlib>

#include "platform/ascii.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keyboard.h"

namespace platform::headless {

namespace {

bool parse_count(std::string_view digits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > 9) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// The row pitch and the panning, written only when they are not those of
// 80 columns unmoved, so that such a trace reads as it always has.
std::string geometry(const pc::display::Frame& frame) {
    std::string out;
    if (frame.row_pitch != pc::display::COLUMNS) out += " pitch=" + std::to_string(frame.row_pitch);
    if (frame.panning != 0) out += " pan=" + std::to_string(frame.panning);
    return out;
}

}  // namespace

HeadlessDisplay::HeadlessDisplay(std::FILE* trace, WriteError on_write_error)
    : trace_(trace), on_write_error_(on_write_error) {}

void HeadlessDisplay::check_trace(bool flushing) {
    // Between flushes only a write that already failed is looked for.
    if (trace_ == nullptr || (!flushing && std::ferror(trace_) == 0)) return;
    // A write that failed inside the last fprintf left its errno; the stream
    // does not give it again.
    int earlier = errno;
    bool failed = std::ferror(trace_) != 0;
    errno = 0;
    if (!failed && std::fflush(trace_) != 0) {
        failed = true;
        earlier = errno;
    }
    if (failed && on_write_error_ != nullptr) on_write_error_(earlier != 0 ? earlier : EIO);
}

bool HeadlessDisplay::load_script(std::string_view script, std::string& error) {
    tokens_.clear();
    next_token_ = 0;
    std::uint64_t at = 0;
    std::size_t i = 0;
    while (i < script.size()) {
        char c = script[i];
        if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < script.size() && script[end] != ' ' && script[end] != ',' && script[end] != '\t' &&
               script[end] != '\n' && script[end] != '\r')
            ++end;
        std::string_view word = script.substr(i, end - i);
        i = end;

        std::uint64_t n = 0;
        if (word.size() > 1 && word[0] == '+') {
            if (!parse_count(word.substr(1), n)) {
                error = "bad frame count in key script: '" + std::string(word) + "'";
                return false;
            }
            at += n;
            continue;
        }
        if (platform::ascii::equal_folded(word, "snap") || platform::ascii::equal_folded(word, "canvas")) {
            tokens_.push_back({at, platform::ascii::equal_folded(word, "snap") ? Action::SNAP : Action::CANVAS, {}});
            continue;
        }
        std::uint64_t times = 1;
        std::string_view name = word;
        std::size_t star = word.rfind('*');
        if (star != std::string_view::npos && star > 0 && star + 1 < word.size()) {
            if (!parse_count(word.substr(star + 1), times)) {
                error = "bad repeat count in key script: '" + std::string(word) + "'";
                return false;
            }
            // The keys of one token arrive at once: more than the buffer
            // holds would only be dropped.
            if (times > pc::keyboard::BUFFER_KEYS) {
                error = "repeat count over " + std::to_string(pc::keyboard::BUFFER_KEYS) +
                        " (what the keyboard buffer holds) in key script: '" + std::string(word) + "'";
                return false;
            }
            name = word.substr(0, star);
        }
        Token token{at, Action::KEY, {}};
        if (platform::ascii::equal_folded(name, "ctrl-c") || platform::ascii::equal_folded(name, "ctrl-break")) {
            token.action = Action::CTRL_BREAK;
        } else if (!pc::keys::key_by_name(name, token.key) &&
                   !(name.size() == 1 && pc::keys::key_for_char(name[0], token.key))) {
            error = "unknown key in key script: '" + std::string(name) + "'";
            return false;
        }
        for (std::uint64_t k = 0; k < times; ++k) tokens_.push_back(token);
    }
    return true;
}

void HeadlessDisplay::powered_on(std::int64_t epoch_ns) {
    epoch_ns_ = epoch_ns;
    now_ns_ = 0;
    frames_passed_ = 0;
    shown_ = pc::display::Frame{};
    traced_colours_ = pc::palette::DEFAULT_COLOURS;
    run_due_tokens();
}

void HeadlessDisplay::run_due_tokens() {
    while (next_token_ < tokens_.size() && tokens_[next_token_].frame <= frames_passed_) {
        const Token& t = tokens_[next_token_++];
        switch (t.action) {
        case Action::KEY: pc::keyboard::push_key(t.key.ascii, t.key.scan); break;
        case Action::CTRL_BREAK: pc::keyboard::press_ctrl_break(); break;
        case Action::SNAP: write_snap(); break;
        case Action::CANVAS: write_canvas(); break;
        }
        spent_at_frame_ = frames_passed_;
    }
}

void HeadlessDisplay::wait(std::int64_t deadline_ns, bool for_key) {
    if (deadline_ns != pc::display::FOREVER_NS) {
        if (deadline_ns > now_ns_) now_ns_ = deadline_ns;
        return;
    }
    if (next_token_ >= tokens_.size()) {
        if (for_key) stall();
        // Nothing will ever come: let the stall rule end the run.
        deadline_ns = now_ns_ + static_cast<std::int64_t>(STALL_FRAMES + 1) * pc::display::FRAME_NS;
        now_ns_ = deadline_ns;
        return;
    }
    // Sleep to the retrace end at which the next token runs.
    std::int64_t at = epoch_ns_ + static_cast<std::int64_t>(tokens_[next_token_].frame) * pc::display::FRAME_NS;
    if (at > now_ns_) now_ns_ = at;
}

void HeadlessDisplay::present(const pc::display::Frame& frame) {
    shown_ = frame;
    frames_passed_ = frame.number + 1;
    if (trace_ != nullptr && frame.colours != traced_colours_) {
        // The colours this frame shows, before its line: each RRGGBB.
        traced_colours_ = frame.colours;
        std::fputs("palette", trace_);
        for (const pc::palette::Rgb& c : frame.colours) std::fprintf(trace_, " %02X%02X%02X", c.red, c.green, c.blue);
        std::fputc('\n', trace_);
    }
    if (trace_ != nullptr)
        std::fprintf(trace_, "frame %llu start=%u preset=%u%s\n", static_cast<unsigned long long>(frame.number),
                     frame.start_address, frame.preset_row_scan, geometry(frame).c_str());
    check_trace(false);
    run_due_tokens();
    if (next_token_ >= tokens_.size() && frames_passed_ - spent_at_frame_ > STALL_FRAMES) stall();
}

void HeadlessDisplay::event(pc::display::Event kind, unsigned value) {
    if (trace_ == nullptr) return;
    switch (kind) {
    case pc::display::Event::MODE: std::fprintf(trace_, "mode %02X\n", value); break;
    case pc::display::Event::SCANLINES_400: std::fprintf(trace_, "scanlines 400\n"); break;
    case pc::display::Event::FONT_8X8: std::fprintf(trace_, "font 8x8\n"); break;
    case pc::display::Event::FONT_LOADED: std::fprintf(trace_, "font %u %u\n", value >> 16, value & 0xFFFF); break;
    case pc::display::Event::CURSOR_SHAPE: std::fprintf(trace_, "cursor %04X\n", value); break;
    case pc::display::Event::TONE:
    case pc::display::Event::NOTE: std::fprintf(trace_, "tone %u\n", value); break;
    case pc::display::Event::SILENCE: std::fprintf(trace_, "silence\n"); break;
    case pc::display::Event::EXIT: std::fprintf(trace_, "exit %u\n", value); break;
    case pc::display::Event::BLINK: std::fprintf(trace_, value != 0 ? "blink on\n" : "blink off\n"); break;
    case pc::display::Event::CHARACTER_WIDTH: std::fprintf(trace_, "char-width %u\n", value); break;
    }
    check_trace();
}

void HeadlessDisplay::shutdown(int) { check_trace(); }

void HeadlessDisplay::stall() {
    if (trace_ != nullptr) {
        std::fprintf(trace_, "stalled\n");
        check_trace();
    }
    std::fflush(nullptr);
    std::exit(STALL_EXIT_CODE);
}

void HeadlessDisplay::write_rows(std::size_t first_cell, int rows, int last_row_cells, int pitch) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const std::uint8_t* memory = shown_.text_memory;
    // Each row gives a line of glyphs and a line of cells; all glyph lines come first.
    std::string text;
    std::string cells;
    text.reserve(static_cast<std::size_t>(rows) * (pc::display::COLUMNS * 3 + 1));
    cells.reserve(static_cast<std::size_t>(rows) * (pc::display::COLUMNS * 5));
    for (int r = 0; r < rows; ++r) {
        int count = r == rows - 1 ? last_row_cells : pc::display::COLUMNS;
        for (int c = 0; c < count; ++c) {
            std::size_t index = first_cell + static_cast<std::size_t>(r * pitch + c);
            std::uint8_t ch = pc::display::BLANK_CHARACTER;
            std::uint8_t attr = pc::display::BLANK_ATTRIBUTE;
            if (index >= pc::display::TEXT_MEMORY_CELLS) {
                // Past the end of text memory the screen shows black blanks.
                ch = 0;
                attr = 0;
            } else if (memory != nullptr) {  // else no frame yet: the power-on screen
                ch = memory[index * 2];
                attr = memory[index * 2 + 1];
            }
            char utf8[4];
            text.append(utf8, cp437::to_utf8(ch, utf8));
            if (c != 0) cells.push_back(' ');
            const char hex[4] = {HEX[ch >> 4], HEX[ch & 15], HEX[attr >> 4], HEX[attr & 15]};
            cells.append(hex, sizeof hex);
        }
        text.push_back('\n');
        cells.push_back('\n');
    }
    std::fwrite(text.data(), 1, text.size(), trace_);
    std::fwrite(cells.data(), 1, cells.size(), trace_);
}

void HeadlessDisplay::write_snap() {
    if (trace_ == nullptr) return;
    std::fprintf(trace_, "screen frame=%llu lines=%u start=%u preset=%u%s\n",
                 static_cast<unsigned long long>(frames_passed_), shown_.rows, shown_.start_address,
                 shown_.preset_row_scan, geometry(shown_).c_str());
    // Whole characters from the start address; the panning is in the header.
    write_rows(shown_.start_address, shown_.rows, pc::display::COLUMNS, shown_.row_pitch);
    std::fprintf(trace_, "end\n");
    check_trace();
}

void HeadlessDisplay::write_canvas() {
    if (trace_ == nullptr) return;
    std::fprintf(trace_, "canvas\n");
    write_rows(0, pc::display::MEMORY_ROWS, pc::display::LAST_ROW_CELLS, pc::display::COLUMNS);
    std::fprintf(trace_, "end\n");
    check_trace();
}

}  // namespace platform::headless
