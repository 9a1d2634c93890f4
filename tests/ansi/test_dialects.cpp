// The BBS dialects on top of the interpreter: PCBoard's @-codes and
// Avatar's control codes, with ANSI sequences mixed in, fed in any chunks.
#include <gtest/gtest.h>

#include "tests/support/interpreter_fixture.h"

#include <string>
#include <string_view>

#include "ansi/avatar.h"
#include "ansi/dialect.h"
#include "ansi/pcboard.h"
#include "platform/pc/console.h"

namespace {

namespace dialect = ansi::dialect;
using namespace std::string_view_literals;

class DialectTest : public InterpreterFixture {
protected:
    // The bytes a chunk at a time of `chunk` bytes, then the end of the picture.
    static void feed(dialect::Dialect d, std::string_view bytes, std::size_t chunk = 255) {
        dialect::begin(d);
        at(1, 1);
        platform::pc::console::state.text_attribute = 0x07;
        for (std::size_t i = 0; i < bytes.size(); i += chunk) {
            ansi::parser::Chunk c;
            c.assign(bytes.substr(i, chunk));
            dialect::feed_chunk(c);
        }
        dialect::flush();
    }
    // The characters of row `row` from column 1 to `columns` (never drawn: blank).
    static std::string text(int row, std::size_t columns) {
        std::string s;
        for (std::size_t c = 1; c <= columns; ++c) {
            int character = cell(static_cast<int>(c), row) >> 8;
            s += character == 0 ? ' ' : static_cast<char>(character);
        }
        return s;
    }
    static int attribute(int column, int row) { return cell(column, row) & 0xFF; }
};

TEST_F(DialectTest, PcboardCodes) {
    struct Case {
        std::string_view bytes;
        std::string_view row1;
    } cases[] = {
        {"a@X1Fb", "ab"},   {"mail@@host", "mail@host"},        {"Hi @USER@, on @DATE@!", "Hi , on !"},
        {"a@ b", "a@ b"},  // an @ that opens no code is drawn
        {"x@X1", "x@X1"},  // a colour code cut by the end
        {"x@XZZ", "x@XZZ"}, {"name@host.net", "name@host.net"}, {"\x1b[1;31mr@X07g", "rg"},  // ANSI mixed in
        {"\x1b[2@z", "z"},  // an @ inside a sequence is the sequence's
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{255}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.bytes) + " in chunks of " + std::to_string(chunk));
            std::memset(platform::pc::video::state.text_memory, 0, 160);
            feed(dialect::PCBOARD, c.bytes, chunk);
            EXPECT_EQ(text(1, c.row1.size() + 1), std::string(c.row1) + " ");
        }
    }
    // Background digit first; 8-F are blink or bright.
    feed(dialect::PCBOARD, "@X1Fa@XC0b@X8Ec");
    EXPECT_EQ(attribute(1, 1), 0x1F);
    EXPECT_EQ(attribute(2, 1), 0xC0);
    EXPECT_EQ(attribute(3, 1), 0x8E);
}

TEST_F(DialectTest, PcboardClearsTheScreen) {
    feed(dialect::PCBOARD, "\x1b[5;5Hold@X4F@CLS@new");
    EXPECT_EQ(text(1, 4), "new ");
    EXPECT_EQ(cell(5, 5) >> 8, ' ');
    EXPECT_EQ(attribute(5, 5), 0x4F);  // cleared in the colour set before
}

TEST_F(DialectTest, AvatarCodes) {
    struct Case {
        std::string_view bytes;
        std::string_view row1;
        std::string_view row2;
    } cases[] = {
        {"a\x19z\x05"
         "b",
         "azzzzzb", ""},  // ^Y repeat
        {"a\x19z\x00"
         "b"sv,
         "ab", ""},
        {"abc\x16\x05\x16\x05X", "aXc", ""},  // ^V^E left twice
        {"ab\x16\x04"
         "c",
         "ab", "  c"},  // ^V^D down: the column stays
        {"\x16\x08\x02\x03"
         "r",
         "", "  r"},                                   // ^V^H row 2, column 3
        {"abc\x16\x03", "abc", ""},                    // up from row 1: stays
        {"abcdef\x16\x08\x01\x03\x16\x07", "ab", ""},  // ^V^G clears to the end of the line
        {"\x16\x19\x02xy\x03!", "xyxyxy!", ""},        // AVT/0+ pattern repeat
        {"\x16\x0D\x07#\x02\x03", "###", "###"},       // fill an area from the cursor
        {"\x1b[1;31mA\x16\x06"
         "B",
         "A B", ""},  // ANSI mixed in; ^V^F right
        {"\x16\x0A\x01\x01\x01\x05\x05"
         "ok",
         "ok", ""},  // scrolling areas read and left out
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{255}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.bytes) + " in chunks of " + std::to_string(chunk));
            std::memset(platform::pc::video::state.text_memory, 0, 320);
            feed(dialect::AVATAR, c.bytes, chunk);
            EXPECT_EQ(text(1, 8), std::string(c.row1) + std::string(8 - c.row1.size(), ' '));
            EXPECT_EQ(text(2, 8), std::string(c.row2) + std::string(8 - c.row2.size(), ' '));
        }
    }
}

TEST_F(DialectTest, AvatarColours) {
    feed(dialect::AVATAR,
         "\x16\x01\x9E"
         "a\x16\x02"
         "b\x0C"
         "c");
    EXPECT_EQ(attribute(1, 1), 0x03);  // ^L: cleared in cyan, and the text after it
    EXPECT_EQ(text(1, 2), "c ");
    feed(dialect::AVATAR,
         "\x16\x01\x9E"
         "a\x16\x02"
         "b");
    EXPECT_EQ(attribute(1, 1), 0x1E);  // bit 7 is left to ^V^B
    EXPECT_EQ(attribute(2, 1), 0x9E);
}

}  // namespace
