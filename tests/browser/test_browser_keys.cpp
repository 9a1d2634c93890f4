// The browser screen in-process, on a list set up by hand: the window's
// moves for every key, the row layout and colours, the banner, and what
// Enter and Esc hand back. Entries are marked probed, so no file is opened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/file_list.h"
#include "browser/screen.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "services/session.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"

namespace {

using namespace platform;
using browser::file_list::FileEntry;
namespace file_list = browser::file_list;
namespace screen = browser::screen;

platform::pc::keys::BiosKey key(const std::string& name) {
    platform::pc::keys::BiosKey k;
    if (!platform::pc::keys::key_by_name(name, k)) {
        EXPECT_TRUE(platform::pc::keys::key_for_char(name[0], k)) << name;
    }
    return k;
}

// A probed entry's copy of its file's last 128 bytes.
void put_record(FileEntry& e, const std::string& record) {
    ASSERT_EQ(record.size(), sizeof e.sauce);
    std::memcpy(e.sauce, record.data(), sizeof e.sauce);
}

class BrowserKeysTest : public ::testing::Test {
protected:
    void SetUp() override { shell::power_on(nullptr); }

    // count plain files F000, F001, ... already probed.
    static void plain_list(int count) {
        for (int i = 0; i < count; ++i) {
            FileEntry& e = file_list::state.entries[i];
            char name[16];
            std::snprintf(name, sizeof name, "F%03d", i);
            e.name.assign(name);
            e.kind = file_list::KIND_PLAIN_FILE;
            e.probed = 1;
        }
        file_list::state.entry_count = static_cast<std::uint8_t>(count);
    }

    // Types the keys (then Esc, unless the keys end the browser) and runs it.
    static void run(const std::vector<std::string>& names, bool add_esc = true) {
        for (const auto& n : names) {
            platform::pc::keys::BiosKey k = key(n);
            ASSERT_TRUE(platform::pc::keyboard::push_key(k.ascii, k.scan));
        }
        if (add_esc) {
            ASSERT_TRUE(
                platform::pc::keyboard::push_key(platform::pc::keys::KEY_ESC.ascii, platform::pc::keys::KEY_ESC.scan));
        }
        screen::run_browser();
    }

    static std::uint16_t cell(int column, int row) { return harness::memory_cell(column, row); }
    // Screen columns 2 to 75 of a row, as characters.
    static std::string row_text(int row) {
        std::string s;
        for (int c = 2; c <= 75; ++c) s += static_cast<char>(cell(c, row) >> 8);
        return s;
    }
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(BrowserKeysTest, TheWindowFollowsTheSelectionByTheRulesOfEachKey) {
    struct Case {
        const char* what;
        int count, top, selected;
        std::vector<std::string> keys;
        int want_top, want_selected;
    } cases[] = {
        {"Up on entry 0", 10, 0, 0, {"Up"}, 0, 0},
        {"Down on the last entry", 5, 0, 4, {"Down"}, 0, 4},
        {"Down from the window's last row scrolls one row", 10, 0, 6, {"Down"}, 1, 7},
        {"Up from the window's first row scrolls one row", 10, 3, 3, {"Up"}, 2, 2},
        {"PgDn with 8 entries from entry 6", 8, 0, 6, {"PgDn"}, 7, 7},
        {"PgDn with 5 entries from entry 0", 5, 0, 0, {"PgDn"}, 0, 4},
        {"PgDn inside the window moves only the selection", 20, 0, 0, {"PgDn"}, 7, 7},
        {"PgUp from entry 5 with top 3 goes to -4, clamped to 0", 20, 3, 5, {"PgUp"}, 0, 0},
        {"End with 20 entries", 20, 0, 2, {"End"}, 13, 19},
        {"End with 4 entries", 4, 0, 1, {"End"}, 0, 3},
        {"Home", 30, 10, 12, {"Home"}, 0, 0},
        {"PgDn to the last of 251 entries", 251, 243, 249, {"PgDn"}, 250, 250},
        {"H and O typed as characters do nothing", 20, 5, 8, {"H", "O", "P", "Q", "I"}, 5, 8},
        {"other extended keys do nothing", 20, 5, 8, {"Left", "Right", "F2", "Ins"}, 5, 8},
        {"a selection outside the window is clamped into it", 20, 4, 1, {}, 4, 4},
        {"a negative top is clamped to 0", 20, -9, 0, {}, 0, 0},
        {"Down twice then Up", 10, 0, 0, {"Down", "Down", "Up"}, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        plain_list(c.count);
        file_list::state.top_index = static_cast<std::int16_t>(c.top);
        file_list::state.selected_index = static_cast<std::int16_t>(c.selected);
        run(c.keys);
        EXPECT_EQ(file_list::state.top_index, c.want_top) << c.what;
        EXPECT_EQ(file_list::state.selected_index, c.want_selected) << c.what;
        // What is drawn agrees: the first row shows the top entry, the
        // selected one is highlighted and no other.
        for (int k = 0; k < screen::WINDOW_ROWS; ++k) {
            int i = c.want_top + k;
            std::string want = i < c.count ? file_list::state.entries[i].name.c_str() : "";
            EXPECT_EQ(trimmed(row_text(18 + k)), want) << c.what << ", row " << 18 + k;
            std::uint8_t attribute = i == c.want_selected ? 0x70 : 0x08;
            EXPECT_EQ(cell(2, 18 + k) & 0xFF, attribute) << c.what << ", row " << 18 + k;
            EXPECT_EQ(cell(75, 18 + k) & 0xFF, attribute) << c.what << ", row " << 18 + k;
        }
    }
}

TEST_F(BrowserKeysTest, RowsShowNameKindTitleAndAuthorInTheirColumns) {
    auto& e = file_list::state.entries;
    e[0].name.assign("ARTPACK");
    e[0].kind = file_list::KIND_DIRECTORY;
    e[1].name.assign("LONGNAME.ANS");
    e[1].kind = file_list::KIND_SAUCE_FILE;
    e[1].probed = 1;
    // All 35 title and 20 author bytes.
    put_record(e[1], harness::sauce_record("Sunset over the harbour, part two!!", "Somebody With A Long"));
    e[2].name.assign("PLAIN.ANS");
    e[2].kind = file_list::KIND_PLAIN_FILE;
    e[2].probed = 1;
    e[3].name.assign("C:");
    e[3].kind = file_list::KIND_DRIVE;
    file_list::state.entry_count = 4;
    file_list::state.selected_index = 1;
    // Marks where the browser must not write.
    for (int row : {16, 17, 18, 25})
        for (int column : {1, 76, 80}) {
            std::uint8_t* m = platform::pc::video::text_memory() + (row - 1) * 160 + (column - 1) * 2;
            m[0] = '#';
            m[1] = 0x1E;
        }
    run({});

    EXPECT_EQ(row_text(18), "ARTPACK         DIR" + std::string(55, ' '));
    EXPECT_EQ(row_text(19), "LONGNAME.ANS    Sunset over the harbour, part two!!  Somebody With A Long ");
    EXPECT_EQ(row_text(20), "PLAIN.ANS" + std::string(65, ' '));
    EXPECT_EQ(row_text(21), "C:              Drive" + std::string(53, ' '));
    for (int row = 22; row <= 24; ++row) EXPECT_EQ(row_text(row), std::string(74, ' ')) << row;
    for (int column = 2; column <= 75; ++column) {
        EXPECT_EQ(cell(column, 19) & 0xFF, 0x70) << column;
        EXPECT_EQ(cell(column, 24) & 0xFF, 0x08) << column;
    }
    for (int row : {16, 17, 18, 25})
        for (int column : {1, 76, 80}) EXPECT_EQ(cell(column, row), '#' << 8 | 0x1E) << column << "," << row;
}

TEST_F(BrowserKeysTest, TitleBytesAreWrittenAsStoredZeroBytesIncluded) {
    auto& e = file_list::state.entries[0];
    e.name.assign("A.ANS");
    e.kind = file_list::KIND_SAUCE_FILE;
    e.probed = 1;
    std::string title = "Short";
    title.resize(35, '\0');  // the rest of the title: zero bytes
    put_record(e, harness::sauce_record(title, "\x01me"));
    file_list::state.entry_count = 1;
    run({});
    EXPECT_EQ(cell(18, 18), 'S' << 8 | 0x70);
    for (int column = 23; column <= 52; ++column) EXPECT_EQ(cell(column, 18), 0x0070) << column;
    EXPECT_EQ(cell(55, 18), 0x0170);
    EXPECT_EQ(cell(58, 18), ' ' << 8 | 0x70);
}

TEST_F(BrowserKeysTest, ControlBytesOfATitleShowAsGlyphsAndNeverSound) {
    harness::EventLog log;
    platform::pc::machine::power_on(&log);
    auto& e = file_list::state.entries;
    for (int i = 0; i < 2; ++i) {
        e[i].name.assign(i == 0 ? "A.ANS" : "B.ANS");
        e[i].kind = file_list::KIND_SAUCE_FILE;
        e[i].probed = 1;
        std::memset(e[i].sauce, ' ', sizeof e[i].sauce);
        std::memcpy(e[i].sauce, "SAUCE00", 7);
    }
    std::memcpy(e[0].sauce + 7, "T\a\r\n\b", 5);
    e[0].sauce[7 + 34] = '\r';
    std::memcpy(e[0].sauce + 42, "AUTHOR\bX\n", 9);
    std::memcpy(e[1].sauce + 7, "Next", 4);
    file_list::state.entry_count = 2;
    run({"Down", "Up"});

    std::string title_row;
    for (int column = 1; column <= 76; ++column) title_row += static_cast<char>(cell(column, 18) >> 8);
    EXPECT_EQ(title_row,
              " A.ANS           T\a\r\n\b" + std::string(29, ' ') + "\r  AUTHOR\bX\n" + std::string(13, ' '));
    for (int column = 2; column <= 75; ++column) EXPECT_EQ(cell(column, 18) & 0xFF, 0x70) << column;
    // The next row is where it belongs, whole, and the rows below are untouched.
    EXPECT_EQ(trimmed(row_text(19)), "B.ANS           Next");
    EXPECT_EQ(cell(2, 20) & 0xFF, 0x08);
    EXPECT_EQ(cell(1, 25), ' ' << 8 | 0x07);
    for (const auto& event : log.events) EXPECT_NE(event.kind, platform::pc::display::Event::TONE);
    platform::pc::machine::reset();
}

TEST_F(BrowserKeysTest, TheBannerFillsRowsOneToFifteenOnEveryCall) {
    plain_list(3);
    std::memset(platform::pc::video::text_memory(), 0x55, screen::BANNER_BYTES);
    run({});
    EXPECT_EQ(std::memcmp(platform::pc::video::text_memory(), screen::BANNER_IMAGE, screen::BANNER_BYTES), 0);
    std::memset(platform::pc::video::text_memory(), 0x55, screen::BANNER_BYTES);
    run({});
    EXPECT_EQ(std::memcmp(platform::pc::video::text_memory(), screen::BANNER_IMAGE, screen::BANNER_BYTES), 0);
}

TEST_F(BrowserKeysTest, TheBannerUsesItsFiveAttributesWithAboutHalfInLightGrey) {
    int counts[256] = {};
    for (std::size_t i = 1; i < screen::BANNER_BYTES; i += 2) ++counts[screen::BANNER_IMAGE[i]];
    int five = counts[0x07] + counts[0x06] + counts[0x04] + counts[0x4C] + counts[0x09];
    EXPECT_EQ(five, 1200);
    for (int a : {0x06, 0x04, 0x4C, 0x09}) EXPECT_GT(counts[a], 0) << a;
    EXPECT_GT(counts[0x07], 1200 * 2 / 5);
    EXPECT_LT(counts[0x07], 1200 * 3 / 5);
}

TEST_F(BrowserKeysTest, EscQuitsAndEnterOnAFileHandsBackItsBareName) {
    plain_list(10);
    run({});
    EXPECT_EQ(services::session::state.selected_name, "*");

    plain_list(10);
    run({"Down", "Down", "Enter"}, false);
    EXPECT_EQ(services::session::state.selected_name, "F002");
    EXPECT_EQ(file_list::state.selected_index, 2);
    // The keys after Enter are left for the viewer.
    EXPECT_FALSE(platform::pc::keyboard::key_pressed());
}

TEST_F(BrowserKeysTest, EnterOnAFileSwitchesToFiftyLinesOnlyWhenRequested) {
    plain_list(3);
    run({"Enter"}, false);
    EXPECT_EQ(platform::pc::video::state.rows, 25);
    EXPECT_EQ(platform::pc::video::char_height(), 16);
    EXPECT_EQ(platform::pc::video::state.text_memory[1], screen::BANNER_IMAGE[1]);  // no mode set cleared the screen

    services::session::state.fifty_line_requested = 1;
    run({"Enter"}, false);
    EXPECT_EQ(platform::pc::video::state.rows, 50);
    EXPECT_EQ(platform::pc::video::char_height(), 8);
    EXPECT_EQ(services::session::state.selected_name, "F000");
}

TEST_F(BrowserKeysTest, EachPassProbesOnlyTheEntriesItShows) {
    harness::TempTree tree;
    for (int i = 0; i < 20; ++i) {
        char name[16], title[8];
        std::snprintf(name, sizeof name, "P%02d.ANS", i);
        std::snprintf(title, sizeof title, "T%02d", i);
        tree.write(name, "x\x1a" + harness::sauce_record(title, ""));
    }
    dos::set_current_directory(tree.root().string());
    ASSERT_EQ(dos::take_pending_error(), 0);
    file_list::build_file_list();
    auto& e = file_list::state.entries;
    ASSERT_EQ(std::string(e[1].name.c_str()), "P00.ANS");  // after ..

    run({});
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(e[i].probed, i <= 6 ? 1 : 0) << i;
    EXPECT_EQ(e[6].kind, file_list::KIND_SAUCE_FILE);
    EXPECT_EQ(e[7].kind, file_list::KIND_PLAIN_FILE);

    run({"PgDn"});
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(e[i].probed, i <= 13 ? 1 : 0) << i;
    // Shown with its title in the pass that first probed it.
    EXPECT_EQ(trimmed(row_text(18)), "P06.ANS         T06");
    EXPECT_EQ(trimmed(row_text(24)), "P12.ANS         T12");
    EXPECT_EQ(dos::pending_io_error(), 0);
}

}  // namespace
