#include "platform/terminal/query.h"

#include <cstring>

namespace platform::terminal::query {

namespace {

constexpr char ESC = '\x1b';

int bounded(int value) { return value < 0 ? 0 : value > MAX_SIZE ? MAX_SIZE : value; }

// Up to `max` numbers separated by ';' from `text` (digits and ';' only);
// returns how many, or -1 when anything else is there.
int numbers(const std::string& text, std::size_t from, std::size_t to, int* out, int max) {
    int count = 0;
    long value = -1;
    for (std::size_t i = from; i < to; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            if (value < 0) value = 0;
            if (value < 100000) value = value * 10 + (c - '0');
        } else if (c == ';') {
            if (count < max) out[count] = value < 0 ? 0 : static_cast<int>(value);
            ++count;
            value = -1;
        } else {
            return -1;
        }
    }
    if (count < max) out[count] = value < 0 ? 0 : static_cast<int>(value);
    ++count;
    return count > max ? max : count;
}

}  // namespace

void Reader::feed(const char* bytes, std::size_t length, std::string& passed) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = bytes[i];
        switch (state_) {
        case State::GROUND:
            if (c == ESC) {
                held_.assign(1, c);
                state_ = State::ESCAPE;
            } else {
                passed += c;
            }
            break;
        case State::ESCAPE:
            if (c == '[') {
                held_ += c;
                state_ = State::CSI;
            } else if (c == '_') {
                held_ += c;
                state_ = State::APC;
            } else {
                // Not an answer (Alt and a key, or an SS3 key): the ESC goes
                // on, and this byte is looked at afresh.
                passed += ESC;
                held_.clear();
                state_ = State::GROUND;
                --i;
            }
            break;
        case State::CSI:
            if (c >= 0x40 && c <= 0x7e) {
                held_ += c;
                finish_csi(passed);
            } else if (c >= 0x20 && c < 0x40 && held_.size() < MAX_SEQUENCE) {
                held_ += c;
            } else {
                // Broken off: what was held is no answer.
                passed += held_;
                held_.clear();
                state_ = State::GROUND;
                --i;
            }
            break;
        case State::APC:
            if (c == ESC) {
                state_ = State::APC_ESCAPE;
            } else if (held_.size() < MAX_SEQUENCE) {
                held_ += c;
            }
            // Past the limit the rest is dropped: no key is an APC string.
            break;
        case State::APC_ESCAPE:
            if (c == '\\') {
                finish_apc();
            } else {
                // A new escape inside the string ends it unfinished.
                held_.assign(1, ESC);
                state_ = State::ESCAPE;
                --i;
            }
            break;
        }
    }
}

void Reader::flush(std::string& passed) {
    if (state_ == State::ESCAPE || state_ == State::CSI) passed += held_;
    held_.clear();
    state_ = State::GROUND;
}

void Reader::finish_csi(std::string& passed) {
    // held_ is ESC [ params... final
    const std::string& s = held_;
    char final = s.back();
    bool is_private = s.size() > 2 && s[2] == '?';
    std::size_t from = is_private ? 3 : 2;
    std::size_t to = s.size() - 1;
    int n[16] = {};
    int count = numbers(s, from, to, n, 16);
    bool answer = false;
    if (is_private && final == 'c' && count > 0) {
        // DA1: ESC [ ? 62 ; 4 ; ... c
        answer = true;
        answers_.attributes = true;
        for (int k = 1; k < count; ++k)
            if (n[k] == 4) answers_.sixel = true;
    } else if (is_private && final == 'S' && count >= 2) {
        // XTSMGRAPHICS: ESC [ ? item ; status ; value... S, in the order asked
        answer = true;
        if (n[1] == 0 && n[0] == 1 && count >= 3) answers_.colour_registers = bounded(n[2]);
        if (n[0] == 2) {
            bool largest = geometry_answers_++ > 0;
            if (n[1] == 0 && count >= 4) {
                (largest ? answers_.sixel_max_width : answers_.sixel_width) = bounded(n[2]);
                (largest ? answers_.sixel_max_height : answers_.sixel_height) = bounded(n[3]);
            }
        }
    } else if (!is_private && final == 't' && count == 3 && (n[0] == 4 || n[0] == 6)) {
        // XTWINOPS: ESC [ 6 ; height ; width t (a cell), 4 (the text area)
        answer = true;
        if (n[0] == 6) {
            answers_.cell_height = bounded(n[1]);
            answers_.cell_width = bounded(n[2]);
        } else {
            answers_.area_height = bounded(n[1]);
            answers_.area_width = bounded(n[2]);
        }
    }
    if (!answer) passed += held_;
    held_.clear();
    state_ = State::GROUND;
}

void Reader::finish_apc() {
    // held_ is ESC _ G keys ; message
    const std::string& s = held_;
    if (s.size() > 2 && s[2] == 'G') {
        std::size_t semicolon = s.find(';');
        std::string keys = s.substr(3, semicolon == std::string::npos ? std::string::npos : semicolon - 3);
        bool ours = keys == "i=31" || keys.rfind("i=31,", 0) == 0;
        if (ours && semicolon != std::string::npos && s.compare(semicolon + 1, std::string::npos, "OK") == 0)
            answers_.kitty = true;
    }
    held_.clear();
    state_ = State::GROUND;
}

bool under_multiplexer(const char* term, const char* tmux, const char* sty) {
    if (tmux != nullptr && *tmux != '\0') return true;
    if (sty != nullptr && *sty != '\0') return true;
    if (term == nullptr) return false;
    return std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0;
}

bool text_only(const char* term) {
    if (term == nullptr) return false;
    return std::strncmp(term, "linux", 5) == 0 || std::strcmp(term, "dumb") == 0;
}

Pixels choose(Pixels requested, const Answers& answers, bool multiplexer) {
    if (requested != Pixels::AUTO) return requested;
    if (multiplexer) return Pixels::OFF;
    if (answers.kitty) return Pixels::KITTY;
    // The VGA's 16 colours need 16 registers at once.
    if (answers.sixel && (answers.colour_registers == 0 || answers.colour_registers >= 16)) return Pixels::SIXEL;
    return Pixels::OFF;
}

}  // namespace platform::terminal::query
