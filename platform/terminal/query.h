// What the terminal can show besides text cells, asked once at start: the
// kitty graphics query, the sixel graphics limits (XTSMGRAPHICS), the cell
// and text area sizes in pixels, and last the primary device attributes,
// which every terminal answers and answers after the others, so that its
// reply ends the wait. The replies are taken out of the input here; every
// other byte (keys typed meanwhile) is handed back for the key decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::terminal::query {

enum class Pixels { AUTO, KITTY, SIXEL, OFF };

// The bytes that ask; the answers come in this order, the device attributes
// last. The kitty graphics query with a 1x1 RGB image sent directly (t=d),
// id 31; XTSMGRAPHICS: the colour registers, the sixel image size in force
// and the largest the terminal allows (xterm's maxGraphicSize); XTWINOPS 16
// (a cell's size) and 14 (the text area's); DA1.
inline constexpr char QUERY[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[?1;1;0S"
    "\x1b[?2;1;0S"
    "\x1b[?2;4;0S"
    "\x1b[16t"
    "\x1b[14t"
    "\x1b[c";

// Every size is at most this: answers are outside input, and nothing shows more.
constexpr int MAX_SIZE = 32767;

struct Answers {
    bool kitty = false;        // the graphics query came back OK
    bool sixel = false;        // the device attributes name sixel graphics (4)
    bool attributes = false;   // the device attributes came: no more answers follow
    int colour_registers = 0;  // 0: not told
    int sixel_width = 0;       // the sixel image size in force, pixels; 0: not told
    int sixel_height = 0;
    int sixel_max_width = 0;  // the largest sixel image the terminal allows; 0: not told
    int sixel_max_height = 0;
    int cell_width = 0;  // pixels; 0: not told
    int cell_height = 0;
    int area_width = 0;  // the text area, pixels; 0: not told
    int area_height = 0;
};

// Reads the terminal's input, taking out whatever is an answer to QUERY.
// Sequences may arrive split over reads: an unfinished one is held back.
class Reader {
public:
    // Feeds `length` bytes; appends to `passed` what is not an answer.
    void feed(const char* bytes, std::size_t length, std::string& passed);
    // Gives up on an unfinished sequence: its bytes go to `passed`.
    void flush(std::string& passed);
    bool holding() const { return held_.size() > 0; }
    // What is held is a lone ESC, which begins every answer but is also a key.
    bool holding_escape() const { return state_ == State::ESCAPE; }
    const Answers& answers() const { return answers_; }

private:
    enum class State { GROUND, ESCAPE, CSI, APC, APC_ESCAPE };
    void finish_csi(std::string& passed);
    void finish_apc();

    static constexpr std::size_t MAX_SEQUENCE = 512;
    State state_ = State::GROUND;
    std::string held_;          // the sequence read so far, ESC included
    int geometry_answers_ = 0;  // XTSMGRAPHICS answers of the sixel size: the size in force, then the largest
    Answers answers_;
};

// Runs inside tmux or GNU screen, which pass on neither kind of image.
bool under_multiplexer(const char* term, const char* tmux, const char* sty);

// A terminal type that shows no images and would print the question as
// text: the Linux console, a dumb terminal.
bool text_only(const char* term);

// The presenter to use: what was asked for, or with AUTO the best the
// terminal answered (kitty, then sixel with at least 16 colour registers,
// else text cells, and text cells under a multiplexer).
Pixels choose(Pixels requested, const Answers& answers, bool multiplexer);

}  // namespace platform::terminal::query
