#include "ansi/music.h"

#include <cmath>

#include "platform/pc/notes.h"

namespace ansi::music {

MusicState state;

void reset() { state = MusicState{}; }

namespace {

namespace notes = platform::pc::notes;

constexpr int TEMPO_MIN = 32;
constexpr int TEMPO_MAX = 255;
constexpr int OCTAVE_MAX = 6;
constexpr int LENGTH_MAX = 64;
constexpr int SEMITONES = 12;
// Each dot makes a note half as long again; more than this many are not counted.
constexpr int DOTS_MAX = 8;
// A whole note is four quarter notes: 240 s at a tempo of 1.
constexpr std::int64_t WHOLE_NOTE_NS_AT_TEMPO_1 = 240'000'000'000;
constexpr int A440_NOTE = 3 * SEMITONES + 9 + 1;  // A of octave 3

// Semitones above C of the letters A to G.
constexpr int LETTER_SEMITONE[7] = {9, 11, 0, 2, 4, 5, 7};

// Music characters: what a music string may hold besides its 0Eh.
bool is_music_character(std::uint8_t b) {
    if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
    if (b >= 'A' && b <= 'G') return true;
    if (b >= '0' && b <= '9') return true;
    switch (b) {
    case 'L':
    case 'M':
    case 'N':
    case 'O':
    case 'P':
    case 'S':
    case 'T':
    case '#':
    case '+':
    case '-':
    case '.':
    case '<':
    case '>':
    case ' ': return true;
    default: return false;
    }
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Reads a music string one command at a time.
struct Reader {
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at >= text.size(); }
    char peek() const {
        if (done()) return '\0';
        char c = text[at];
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    char next() {
        char c = peek();
        ++at;
        return c;
    }
    bool digit_next() const { return peek() >= '0' && peek() <= '9'; }
    // A number after a command, or -1 when there is none; long ones saturate.
    int number() {
        if (!digit_next()) return -1;
        int value = 0;
        while (digit_next()) {
            value = value * 10 + (next() - '0');
            if (value > 99999) value = 99999;
        }
        return value;
    }
    int dots() {
        int count = 0;
        while (peek() == '.') {
            ++at;
            ++count;
        }
        return count < DOTS_MAX ? count : DOTS_MAX;
    }
};

// How long a note of 1/length of a whole note lasts, with its dots.
std::int64_t duration_ns(int length, int dots) {
    std::int64_t ns = WHOLE_NOTE_NS_AT_TEMPO_1 / (std::int64_t{state.tempo} * length);
    for (int i = 0; i < dots; ++i) ns = ns * 3 / 2;
    return ns;
}

void pause(std::int64_t ns) {
    if (!state.muted) notes::queue(0, 0, ns);
}

// Note n (1-84) for `ns`, sounding the part that the articulation gives.
void note(int n, std::int64_t ns) {
    std::int64_t sound = ns;
    if (state.articulation == NORMAL) sound = ns * 7 / 8;
    if (state.articulation == STACCATO) sound = ns * 3 / 4;
    if (!state.muted) notes::queue(notes::hz_of_divisor(divisor_of_note(n)), sound, ns - sound);
}

// The M command's second letter; false when it is none of them.
bool m_command(char c) {
    switch (c) {
    case 'F': state.background = false; return true;  // MF, foreground
    case 'B': state.background = true; return true;   // MB, background
    case 'N': state.articulation = NORMAL; return true;
    case 'L': state.articulation = LEGATO; return true;
    case 'S': state.articulation = STACCATO; return true;
    default: return false;
    }
}

}  // namespace

std::uint16_t divisor_of_note(int n) {
    n = clamp(n, 1, NOTES);
    double hz = 440.0 * std::pow(2.0, static_cast<double>(n - A440_NOTE) / SEMITONES);
    return static_cast<std::uint16_t>(std::lround(notes::TIMER_HZ / hz));
}

void open(bool opened_by_m) {
    state.text.clear();
    state.opened_by_m = opened_by_m;
}

Take take(std::uint8_t b) {
    if (b == END_OF_MUSIC) {
        play(state.text, state.opened_by_m);
        state.text.clear();
        return PLAYED;
    }
    if (!is_music_character(b) || !state.text.push(static_cast<char>(b))) return NOT_MUSIC;
    return MORE;
}

void play(std::string_view text, bool opened_by_m) {
    Reader r{text};
    // ESC [ M's M is the first letter of an M command: "ESC [ MF" is MF.
    // An L or N with a number after it is a length or a note instead.
    if (opened_by_m) {
        char c = r.peek();
        std::size_t after = r.at + 1;
        bool number_follows = after < text.size() && text[after] >= '0' && text[after] <= '9';
        if (!((c == 'L' || c == 'N') && number_follows) && m_command(c)) ++r.at;
    }
    while (!r.done()) {
        char c = r.next();
        switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G': {
            int n = state.octave * SEMITONES + LETTER_SEMITONE[c - 'A'] + 1;
            if (r.peek() == '#' || r.peek() == '+') {
                ++n;
                ++r.at;
            } else if (r.peek() == '-') {
                --n;
                ++r.at;
            }
            int length = r.number();
            length = length < 1 ? state.length : clamp(length, 1, LENGTH_MAX);
            note(n, duration_ns(length, r.dots()));
            break;
        }
        case 'N': {  // a note by number; N0 is a rest of the current length
            int n = r.number();
            if (n < 0) break;
            std::int64_t ns = duration_ns(state.length, r.dots());
            if (n == 0)
                pause(ns);
            else
                note(clamp(n, 1, NOTES), ns);
            break;
        }
        case 'P': {
            int length = r.number();
            if (length < 0) break;
            pause(duration_ns(clamp(length, 1, LENGTH_MAX), r.dots()));
            break;
        }
        case 'L': {
            int length = r.number();
            if (length >= 0) state.length = static_cast<std::uint8_t>(clamp(length, 1, LENGTH_MAX));
            break;
        }
        case 'T': {
            int tempo = r.number();
            if (tempo >= 0) state.tempo = static_cast<std::uint8_t>(clamp(tempo, TEMPO_MIN, TEMPO_MAX));
            break;
        }
        case 'O': {
            int octave = r.number();
            if (octave >= 0) state.octave = static_cast<std::uint8_t>(clamp(octave, 0, OCTAVE_MAX));
            break;
        }
        case '<':
            if (state.octave > 0) --state.octave;
            break;
        case '>':
            if (state.octave < OCTAVE_MAX) ++state.octave;
            break;
        case 'M':
            if (m_command(r.peek())) ++r.at;
            break;
        default:  // blanks, and digits, signs and dots that follow no command
            break;
        }
    }
    if (!state.background && !state.muted) notes::wait_until_played();
}

}  // namespace ansi::music
