// The start's question to the terminal: its answers are read out of the
// input however the reads split them, keys typed meanwhile pass untouched,
// and the presenter is chosen from what came back.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/query.h"

namespace {

namespace query = platform::terminal::query;
using query::Pixels;

struct ReplyCase {
    const char* name;
    std::string input;
    std::string passed;  // what must reach the key decoder
    bool kitty;
    bool sixel;
    bool attributes;
    int cell_width;
    int cell_height;
    int registers;
    int sixel_width;      // the size in force
    int sixel_max_width;  // the largest allowed
};

const ReplyCase REPLIES[] = {
    {"xterm_vt340", "\x1b[?63;1;2;4;6;9;15;22c", "", false, true, true, 0, 0, 0, 0, 0},
    {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;500;800t\x1b[?62;c", "", true, false, true, 10, 20, 0, 0, 0},
    {"kitty_refuses", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;c", "", false, false, true, 0, 0, 0, 0, 0},
    {"someone_elses_image", "\x1b_Gi=7;OK\x1b\\\x1b[?62c", "", false, false, true, 0, 0, 0, 0, 0},
    {"sixel_limits", "\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[?2;3;0S\x1b[?64;4c", "", false, true, true, 0, 0, 256,
     1000, 0},
    // xterm at 80x24 with its default font: the size in force is its window, the largest its maxGraphicSize.
    {"xterm_sizes", "\x1b[?1;0;1024S\x1b[?2;0;480;312S\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c", "", false,
     true, true, 0, 0, 1024, 480, 1000},
    // Sizes no display has are held to the largest one can be.
    {"huge_sizes",
     "\x1b[6;999999;999999t\x1b[4;999999;999999t\x1b[?2;0;999999;999999S\x1b[?2;0;999999;999999S\x1b[?62;4c", "", false,
     true, true, query::MAX_SIZE, query::MAX_SIZE, 0, query::MAX_SIZE, query::MAX_SIZE},
    {"no_answer_only_keys", "a\x1b[A\x1bOP\x1b[6;5~\x1b[4~z", "a\x1b[A\x1bOP\x1b[6;5~\x1b[4~z", false, false, false, 0,
     0, 0, 0, 0},
    {"keys_between_answers", "x\x1b_Gi=31;OK\x1b\\\x1b[B\x1b[?62;4cy", "x\x1b[By", true, true, true, 0, 0, 0, 0, 0},
    // A CSI t that is no size report, and Alt with a key, are keys.
    {"not_answers", "\x1b[1;2t\x1bx\x1b\x1b[C", "\x1b[1;2t\x1bx\x1b\x1b[C", false, false, false, 0, 0, 0, 0, 0},
    // An escape inside an unfinished answer begins a new sequence.
    {"broken_off", "\x1b[?6\x1b[A", "\x1b[?6\x1b[A", false, false, false, 0, 0, 0, 0, 0},
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

void expect_answers(const ReplyCase& c, const query::Reader& reader, const std::string& passed, const char* how) {
    const query::Answers& a = reader.answers();
    EXPECT_EQ(passed, c.passed) << how;
    EXPECT_EQ(a.kitty, c.kitty) << how;
    EXPECT_EQ(a.sixel, c.sixel) << how;
    EXPECT_EQ(a.attributes, c.attributes) << how;
    EXPECT_EQ(a.cell_width, c.cell_width) << how;
    EXPECT_EQ(a.cell_height, c.cell_height) << how;
    EXPECT_EQ(a.colour_registers, c.registers) << how;
    EXPECT_EQ(a.sixel_width, c.sixel_width) << how;
    EXPECT_EQ(a.sixel_max_width, c.sixel_max_width) << how;
}

TEST_P(Replies, AreTakenOutWhereverTheReadsSplitThem) {
    const ReplyCase& c = GetParam();
    {
        query::Reader reader;
        std::string passed;
        reader.feed(c.input.data(), c.input.size(), passed);
        reader.flush(passed);
        expect_answers(c, reader, passed, "in one read");
    }
    for (std::size_t split = 1; split < c.input.size(); ++split) {
        query::Reader reader;
        std::string passed;
        reader.feed(c.input.data(), split, passed);
        reader.feed(c.input.data() + split, c.input.size() - split, passed);
        reader.flush(passed);
        expect_answers(c, reader, passed, ("split at " + std::to_string(split)).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Query, Replies, ::testing::ValuesIn(REPLIES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(QueryReader, OverlongSequencesAreNotKept) {
    query::Reader reader;
    std::string passed;
    // No key is an APC string: a long one is dropped whole.
    std::string apc = "\x1b_G" + std::string(100000, 'A') + "\x1b\\";
    reader.feed(apc.data(), apc.size(), passed);
    EXPECT_EQ(passed, "");
    EXPECT_FALSE(reader.holding());
    // A control sequence longer than any answer is no answer: its bytes go on.
    std::string csi = "\x1b[?" + std::string(100000, '1');
    reader.feed(csi.data(), csi.size(), passed);
    EXPECT_EQ(passed, csi);
    EXPECT_FALSE(reader.answers().attributes);
}

TEST(QueryReader, ALoneEscIsHeldUntilItsNextByteOrAFlush) {
    query::Reader reader;
    std::string passed;
    reader.feed("\x1b", 1, passed);
    EXPECT_TRUE(reader.holding_escape());
    EXPECT_EQ(passed, "");
    reader.flush(passed);
    EXPECT_EQ(passed, "\x1b");
    EXPECT_FALSE(reader.holding());
}

TEST(QueryChoice, KittyThenSixelThenTextCellsAndTextUnderAMultiplexer) {
    query::Answers none;
    query::Answers sixel;
    sixel.sixel = true;
    query::Answers both = sixel;
    both.kitty = true;
    query::Answers few_registers = sixel;
    few_registers.colour_registers = 4;
    struct {
        Pixels requested;
        const query::Answers& answers;
        bool multiplexer;
        Pixels want;
    } cases[] = {
        {Pixels::AUTO, none, false, Pixels::OFF},    {Pixels::AUTO, sixel, false, Pixels::SIXEL},
        {Pixels::AUTO, both, false, Pixels::KITTY},  {Pixels::AUTO, both, true, Pixels::OFF},
        {Pixels::SIXEL, both, false, Pixels::SIXEL}, {Pixels::KITTY, none, true, Pixels::KITTY},
        {Pixels::OFF, both, false, Pixels::OFF},     {Pixels::AUTO, few_registers, false, Pixels::OFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query::choose(c.requested, c.answers, c.multiplexer), c.want)
            << static_cast<int>(c.requested) << " " << c.answers.kitty << c.answers.sixel << c.multiplexer;
}

TEST(QueryChoice, MultiplexersAndTextOnlyTerminalsAreKnownByTermOrTheirVariables) {
    EXPECT_TRUE(query::under_multiplexer("tmux-256color", nullptr, nullptr));
    EXPECT_TRUE(query::under_multiplexer("screen.xterm-256color", nullptr, nullptr));
    EXPECT_TRUE(query::under_multiplexer("xterm-256color", "/tmp/tmux-0/default,1,0", nullptr));
    EXPECT_TRUE(query::under_multiplexer("xterm", nullptr, "1234.pts-0.host"));
    EXPECT_FALSE(query::under_multiplexer("xterm-kitty", "", ""));
    EXPECT_FALSE(query::under_multiplexer(nullptr, nullptr, nullptr));
    EXPECT_TRUE(query::text_only("linux"));
    EXPECT_TRUE(query::text_only("linux-16color"));
    EXPECT_FALSE(query::text_only("xterm-256color"));
    EXPECT_FALSE(query::text_only(nullptr));
}

}  // namespace
