// ANSI music: a music sequence, ESC [ M or ESC [ N followed by a music
// string that ends in 0Eh, played on the PC speaker in the manner of BASIC's
// PLAY: tempo, octave, length, notes by letter or number, pauses, dots, and
// the M commands for foreground or background and for how long a note
// sounds of its length.
//
// The parser hands the bytes after the opening sequence to take(). Only a
// string of music characters that ends in 0Eh is music; the first other byte,
// or a string that grows past STRING_MAX without its 0Eh, makes the opening a
// sequence that draws nothing, as it always was, and the parser then draws
// the bytes collected so far as plain ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bounded.h"

namespace ansi::music {

constexpr std::uint8_t END_OF_MUSIC = 0x0E;
// Four times what BASIC's strings held: tunes of a few hundred notes fit.
constexpr std::size_t STRING_MAX = 1024;

// The settings BASIC starts with.
constexpr int TEMPO_DEFAULT = 120;  // quarter notes a minute, 32-255
constexpr int OCTAVE_DEFAULT = 4;   // 0-6; octave 3 begins at middle C
constexpr int LENGTH_DEFAULT = 4;   // 1/n of a whole note, 1-64
constexpr int NOTES = 84;           // N1 (C of octave 0) to N84 (B of octave 6)

enum Articulation : std::uint8_t {
    NORMAL,    // MN: sounds 7/8 of its length
    LEGATO,    // ML: the whole length
    STACCATO,  // MS: 3/4
};

enum Take : std::uint8_t {
    MORE,       // the byte belongs to the string; more are to come
    PLAYED,     // 0Eh: the string was music and has been played (or queued)
    NOT_MUSIC,  // the byte cannot be part of a music string: the collected text is plain bytes
};

struct MusicState {
    Bounded<STRING_MAX> text;  // the string so far, without its 0Eh
    bool opened_by_m = false;  // ESC [ M: a first F, B, N, L or S is an M command
    // Settings that carry from one string to the next within a picture.
    std::uint8_t tempo = TEMPO_DEFAULT;
    std::uint8_t octave = OCTAVE_DEFAULT;
    std::uint8_t length = LENGTH_DEFAULT;
    Articulation articulation = NORMAL;
    bool background = false;  // MB: notes are queued and the drawing goes on
    bool muted = false;       // strings are read and not played (a playback skipped to its end)
};
extern MusicState state;

void reset();

// A music sequence may begin: `opened_by_m` for ESC [ M, false for ESC [ N.
void open(bool opened_by_m);
// The next byte after the opening.
Take take(std::uint8_t b);

// Plays one music string, as take() does on its 0Eh: foreground strings
// return when their last note has ended (or a key is waiting), background
// ones once their notes are queued.
void play(std::string_view text, bool opened_by_m);

// The speaker's rendering of note n (1-84): the timer's divisor of its
// frequency, where octave 3's A is 440 Hz.
std::uint16_t divisor_of_note(int n);

}  // namespace ansi::music
