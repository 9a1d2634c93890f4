// ANSI music: music strings through the parser, heard as the speaker's tone
// and silence events on a virtual clock, and the openings that are no music.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/music.h"
#include "ansi/parser.h"
#include "platform/pc/display.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/notes.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"

namespace {

using namespace std::string_view_literals;
namespace display = platform::pc::display;
namespace parser = ansi::parser;

constexpr std::int64_t MS = 1'000'000;

// A tone of `hz` from `start_ms` that sounds for `sound_ms` (0 hz: a silence).
struct Heard {
    unsigned hz;
    double start_ms;
    double sound_ms;
};

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = harness::EventLog{};
        shell::power_on(&log);
        services::picture::set_seed_canvas(true);  // drawn into text memory, read back from there
        ansi::canvas::canvas_init();
        std::memset(platform::pc::video::state.text_memory, 0, platform::pc::video::TEXT_MEMORY_BYTES);
        ansi::canvas::set_cursor(1, 1);
    }
    void feed(std::string_view bytes) {
        for (char c : bytes) parser::parse_byte(static_cast<std::uint8_t>(c));
    }
    // The tones, each from its tone event to the next event, in order.
    std::vector<Heard> heard() const {
        std::vector<Heard> out;
        const auto& events = log.events;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind != display::Event::NOTE) continue;
            std::int64_t end = i + 1 < events.size() ? events[i + 1].at_ns : events[i].at_ns;
            out.push_back({events[i].value, static_cast<double>(events[i].at_ns) / MS,
                           static_cast<double>(end - events[i].at_ns) / MS});
        }
        return out;
    }
    std::string row_one() const {
        std::string out;
        for (int column = 1; column <= 80; ++column) {
            auto c = static_cast<char>(harness::memory_cell(column, 1) >> 8);
            if (c == 0) break;
            out.push_back(c);
        }
        return out;
    }
    std::int64_t now_ms() const { return platform::pc::machine::elapsed_ns() / MS; }

    harness::EventLog log;
};

TEST_F(MusicTest, AScaleAtTempo120InQuarterNotes) {
    // Octave 4's C to B and octave 5's C, each 500 ms: 7/8 sounding, then
    // silence. The frequencies are the timer's: F is 699 Hz, not 698.
    feed("\x1b[MFT120L4O4CDEFGAB>C\x0e"sv);
    const unsigned expected_hz[] = {523, 587, 659, 699, 784, 880, 988, 1047};
    auto tones = heard();
    ASSERT_EQ(tones.size(), 8u);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].hz, expected_hz[i]) << i;
        EXPECT_DOUBLE_EQ(tones[i].start_ms, 500.0 * static_cast<double>(i)) << i;
        EXPECT_DOUBLE_EQ(tones[i].sound_ms, 437.5) << i;
    }
    // Foreground: the parser returns when the last note has ended.
    EXPECT_EQ(now_ms(), 4000);
    EXPECT_FALSE(platform::pc::notes::pending());
    EXPECT_EQ(log.events.back().kind, display::Event::SILENCE);
}

TEST_F(MusicTest, LengthsDotsArticulationAndNumbers) {
    struct Case {
        std::string_view string;  // between ESC [ M and 0Eh
        std::vector<Heard> tones;
        std::int64_t total_ms;
    };
    const Case cases[] = {
        // A dot makes a note half as long again, each further dot as well.
        {"L4A.A.."sv, {{880, 0, 750 * 7 / 8.0}, {880, 750, 1125 * 7 / 8.0}}, 1875},
        // A length after the note is for that note only.
        {"A8A"sv, {{880, 0, 218.75}, {880, 250, 437.5}}, 750},
        // Staccato sounds 3/4; legato all of it, so one tone follows the next.
        {"SA"sv, {{880, 0, 375}}, 500},
        {"LAB"sv, {{880, 0, 500}, {988, 500, 500}}, 1000},
        // N by number (46 is A of octave 3, 440 Hz), N0 and P rests, < and >.
        {"N46N0P2<A>>A"sv, {{440, 0, 437.5}, {440, 2000, 437.5}, {1760, 2500, 437.5}}, 3000},
        // Sharps and flats move a semitone; the tempo scales every length.
        {"T240C#D-A+"sv, {{554, 0, 218.75}, {554, 250, 218.75}, {932, 500, 218.75}}, 750},
    };
    for (const Case& c : cases) {
        SetUp();
        feed("\x1b[M"sv);
        feed(c.string);
        feed("\x0e"sv);
        auto tones = heard();
        ASSERT_EQ(tones.size(), c.tones.size()) << c.string;
        for (std::size_t i = 0; i < tones.size(); ++i) {
            EXPECT_EQ(tones[i].hz, c.tones[i].hz) << c.string << " " << i;
            EXPECT_DOUBLE_EQ(tones[i].start_ms, c.tones[i].start_ms) << c.string << " " << i;
            EXPECT_DOUBLE_EQ(tones[i].sound_ms, c.tones[i].sound_ms) << c.string << " " << i;
        }
        EXPECT_EQ(now_ms(), c.total_ms) << c.string;
        EXPECT_EQ(row_one(), "") << c.string;
    }
}

TEST_F(MusicTest, SettingsCarryFromStringToStringAndOutOfRangeValuesAreBounded) {
    // O9 is octave 6, T999 tempo 255, L99 length 64, N200 note 84; the
    // string is music all the same, ends at its 0Eh, and what follows is drawn.
    feed("\x1b[MO9T999L99N200\x0eok"sv);
    auto tones = heard();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].hz, 3951u);
    EXPECT_NEAR(tones[0].sound_ms, 240000.0 / (255 * 64) * 7 / 8, 1e-5);
    EXPECT_EQ(row_one(), "ok");
    // The next string keeps octave 6 and tempo 255.
    feed("\x1b[NC\x0e"sv);
    tones = heard();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[1].hz, 2093u);
}

TEST_F(MusicTest, BackgroundMusicPlaysOnWhileTheDrawingGoesOn) {
    feed(
        "\x1b[MBL4CDE\x0e"
        "AB"sv);
    // Nothing waited: the text after the string is drawn at once.
    EXPECT_EQ(now_ms(), 0);
    EXPECT_EQ(row_one(), "AB");
    EXPECT_TRUE(platform::pc::notes::pending());
    platform::pc::machine::sleep_until(1600 * MS);
    auto tones = heard();
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[2].hz, 659u);
    EXPECT_DOUBLE_EQ(tones[2].start_ms, 1000);
    EXPECT_FALSE(platform::pc::notes::pending());
}

TEST_F(MusicTest, AKeyEndsForegroundMusicAndStaysForTheViewer) {
    platform::pc::keyboard::push_key(0x1B, 0x01);
    feed("\x1b[MFL1CDEFGAB\x0e"sv);
    EXPECT_EQ(now_ms(), 0);
    EXPECT_TRUE(platform::pc::keyboard::key_pressed());
    EXPECT_EQ(platform::pc::speaker::state.tone_hz, 0);
}

TEST_F(MusicTest, OpeningsWithoutAMusicStringDrawAsTheyAlwaysDid) {
    struct Case {
        std::string_view bytes;
        std::string_view drawn;
    };
    const Case cases[] = {
        {"\x1b[MHello"sv, "Hello"},       // H is no music character
        {"\x1b[MBad day"sv, "Bad day"},   // y is not either, however far on
        {"\x1b[2MAB\x0e"sv, "AB\x0e"},    // with a parameter: no music, as before
        {"\x1b[NCDE\x1b[1mX"sv, "CDEX"},  // an ESC ends it: the sequence after it works
    };
    for (const Case& c : cases) {
        SetUp();
        feed(c.bytes);
        EXPECT_EQ(row_one(), c.drawn) << c.bytes;
        EXPECT_TRUE(heard().empty()) << c.bytes;
        EXPECT_EQ(parser::state.parser_state, parser::GROUND) << c.bytes;
    }
}

TEST_F(MusicTest, AStringWithoutItsEndStopsAtTheBoundOrTheLineEnd) {
    // Music characters past the bound without a 0Eh: plain text after all.
    std::string long_string(ansi::music::STRING_MAX + 10, 'A');
    feed("\x1b[M"sv);
    feed(long_string);
    EXPECT_EQ(parser::state.parser_state, parser::GROUND);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(harness::memory_cell(1, 1) >> 8, 'A');
    EXPECT_EQ(ansi::canvas::state.cursor_y, 1 + (ansi::music::STRING_MAX + 10) / 80);
    // A string still open where the loader performs a line end is no music.
    SetUp();
    feed("\x1b[MABC"sv);
    parser::end_music_string();
    EXPECT_EQ(row_one(), "ABC");
    EXPECT_EQ(parser::state.parser_state, parser::GROUND);
}

TEST_F(MusicTest, TheSpeedSequenceSetsTheRateAndDrawsNothing) {
    const struct {
        std::string_view bytes;
        bool changed;
        std::uint32_t bps;
        std::string_view drawn;
    } cases[] = {
        {"\x1b[0;4*rA"sv, true, 2400, "A"}, {"\x1b[1;11*r"sv, true, 115200, ""},
        {"\x1b[0;0*r"sv, true, 0, ""},      {"\x1b[0;12*r"sv, false, 0, ""},  // no such rate: ignored
        {"\x1b[0;4*xA"sv, false, 0, "xA"},  // another final: the * abandoned it, as before
    };
    for (const auto& c : cases) {
        SetUp();
        feed(c.bytes);
        EXPECT_EQ(ansi::commands::state.line_speed_changed, c.changed) << c.bytes;
        EXPECT_EQ(ansi::commands::state.line_bps, c.bps) << c.bytes;
        EXPECT_EQ(row_one(), c.drawn) << c.bytes;
        EXPECT_EQ(parser::state.parser_state, parser::GROUND) << c.bytes;
    }
}

}  // namespace

namespace {

// The program as a person meets it: a picture with a tune, headless, heard
// in the trace as tone and silence lines between the frames.
TEST(MusicProgram, APictureThatPlaysAScaleAsItLoads) {
    harness::TempTree tree;
    tree.write("TUNE.ANS",
               "\x1b[MFT120L4O4CDEFGAB\x0e"
               "done\r\n");
    auto run = harness::run_b800({"--keys=+300 snap Esc", tree.path("TUNE.ANS").string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Each note: a tone line, about 30.7 frames (437.5 ms) to its silence,
    // 35.0 frames (500 ms) to the next tone.
    std::vector<unsigned> hz;
    std::vector<int> sounding, period;
    int frames = 0, tone_at = -1;
    std::istringstream lines(run.trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame ", 0) == 0) ++frames;
        if (line.rfind("tone ", 0) == 0) {
            if (tone_at >= 0) period.push_back(frames - tone_at);
            tone_at = frames;
            hz.push_back(static_cast<unsigned>(std::stoul(line.substr(5))));
        }
        if (line == "silence") sounding.push_back(frames - tone_at);
    }
    EXPECT_EQ(hz, (std::vector<unsigned>{523, 587, 659, 699, 784, 880, 988}));
    ASSERT_EQ(sounding.size(), 7u);
    for (int n : sounding) EXPECT_TRUE(n == 30 || n == 31) << n;
    for (int n : period) EXPECT_TRUE(n == 35 || n == 36) << n;
    // The picture was drawn on after its tune.
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(harness::row_text(snaps[0], 1, 1, 80), "done");
}

}  // namespace
