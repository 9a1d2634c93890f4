// The terminal display's key decoder: the sequences terminals send, in all
// their common forms, become the BIOS keys of the emulated keyboard.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/pc/keys.h"
#include "platform/terminal/keys.h"

namespace {

namespace keys = platform::pc::keys;
using platform::terminal::keys::Action;
using platform::terminal::keys::Decoder;

Action key(std::uint8_t ascii, std::uint8_t scan) { return {Action::Kind::KEY, {ascii, scan}}; }
Action key(keys::BiosKey k) { return {Action::Kind::KEY, k}; }
Action extended(std::uint8_t scan) { return key(0, scan); }
Action typed(char c) {
    keys::BiosKey k;
    keys::key_for_char(c, k);
    return key(k);
}

std::string describe(const std::vector<Action>& actions) {
    std::string text;
    for (const Action& a : actions) {
        char word[32];
        std::snprintf(word, sizeof word, "%s%02X/%02X ", a.kind == Action::Kind::CTRL_BREAK ? "break:" : "",
                      a.key.ascii, a.key.scan);
        text += word;
    }
    return text;
}

std::vector<Action> decode(Decoder& decoder, const std::string& bytes, bool flush = true) {
    std::vector<Action> out;
    decoder.feed(bytes.data(), bytes.size(), out);
    if (flush && decoder.waiting()) decoder.flush(out);
    return out;
}

struct Case {
    const char* bytes;
    Action want;
};

void check(const std::vector<Case>& cases) {
    Decoder decoder;
    for (const Case& c : cases) {
        std::vector<Action> got = decode(decoder, c.bytes);
        EXPECT_EQ(describe({c.want}), describe(got)) << testing::PrintToString(std::string(c.bytes));
    }
}

const Action UP = extended(keys::SCAN_UP), DOWN = extended(keys::SCAN_DOWN), LEFT = extended(keys::SCAN_LEFT),
             RIGHT = extended(keys::SCAN_RIGHT), PGUP = extended(keys::SCAN_PGUP), PGDN = extended(keys::SCAN_PGDN),
             HOME = extended(keys::SCAN_HOME), END = extended(keys::SCAN_END);

// The forms of xterm and its kin, normal and application cursor keys, the
// VT220 editing keys, rxvt's Home and End, and modified arrows.
const std::vector<Case> COMMON = {
    {"\x1b[A", UP},
    {"\x1b[B", DOWN},
    {"\x1b[C", RIGHT},
    {"\x1b[D", LEFT},
    {"\x1bOA", UP},
    {"\x1bOB", DOWN},
    {"\x1bOC", RIGHT},
    {"\x1bOD", LEFT},
    {"\x1b[1;2A", UP},
    {"\x1b[5~", PGUP},
    {"\x1b[6~", PGDN},
    {"\x1b[H", HOME},
    {"\x1b[F", END},
    {"\x1bOH", HOME},
    {"\x1bOF", END},
    {"\x1b[1~", HOME},
    {"\x1b[4~", END},
    {"\x1b[7~", HOME},
    {"\x1b[8~", END},
    {"\x1b[2~", extended(keys::SCAN_INS)},
    {"\x1b[3~", extended(keys::SCAN_DEL)},
    {"\x1bOP", key(keys::function_key(1))},
    {"\x1bOQ", key(keys::function_key(2))},
    {"\x1bOR", key(keys::function_key(3))},
    {"\x1bOS", key(keys::function_key(4))},
    {"\x1b[11~", key(keys::function_key(1))},
    {"\x1b[12~", key(keys::function_key(2))},
    {"\x1b[15~", key(keys::function_key(5))},
    {"\x1b[17~", key(keys::function_key(6))},
    {"\x1b[21~", key(keys::function_key(10))},
    {"\x1b[23~", key(keys::function_key(11))},
    {"\x1b[24~", key(keys::function_key(12))},
    {"\r", key(keys::KEY_ENTER)},
    {"\n", key(keys::KEY_ENTER)},
    {"\x1bOM", key(keys::KEY_ENTER)},
    {" ", key(keys::KEY_SPACE)},
    {"\t", key(keys::KEY_TAB)},
    {"\x7f", key(keys::KEY_BACKSPACE)},
    {"\x08", key(keys::KEY_BACKSPACE)},
    {"\x1b", key(keys::KEY_ESC)},
    {"\x1b[Z", key(0, 0x0F)},
    {"a", key('a', 0x1E)},
    {"Q", key('Q', 0x10)},
    {"~", key('~', 0x29)},
    {"\x01", key(0x01, 0x1E)},
    {"\x03", {Action::Kind::CTRL_BREAK, keys::KEY_CTRL_C}},
};

// The decoder knows the forms themselves, not the terminal type: xterm,
// tmux, screen, the Linux console and terminals terminfo does not know send them.
TEST(TerminalKeys, CommonForms) { check(COMMON); }

TEST(TerminalKeys, LinuxConsoleFunctionKeys) {
    check({{"\x1b[[A", key(keys::function_key(1))},
           {"\x1b[[B", key(keys::function_key(2))},
           {"\x1b[[E", key(keys::function_key(5))},
           {"\x1b[1~", HOME},
           {"\x1b[4~", END}});
}

// The VT220's function keys, F1-F4 as xterm and SS3 send them, the keypad in
// application mode as the characters on its keys, and the C0 controls as
// Ctrl and a letter (Ctrl-Z too, which the Linux console's terminfo calls
// the Suspend key).
TEST(TerminalKeys, TheTableOfFormsAndKeys) {
    check({{"\x1b[11~", key(keys::function_key(1))},
           {"\x1b[15~", key(keys::function_key(5))},
           {"\x1b[17~", key(keys::function_key(6))},
           {"\x1b[21~", key(keys::function_key(10))},
           {"\x1b[23~", key(keys::function_key(11))},
           {"\x1b[24~", key(keys::function_key(12))},
           {"\x1bOP", key(keys::function_key(1))},
           {"\x1bOS", key(keys::function_key(4))},
           {"\x1b[P", key(keys::function_key(1))},
           {"\x1b[3~", extended(keys::SCAN_DEL)},
           {"\x1bOt", typed('4')},
           {"\x1bOj", typed('*')},
           {"\x1bOM", key(keys::KEY_ENTER)},
           {"\x1a", key(0x1A, 0x2C)},
           {"\x7f", key(keys::KEY_BACKSPACE)},
           {"\x08", key(keys::KEY_BACKSPACE)}});
}

// Keys the PC keyboard has no use for, or gets no code for, are dropped:
// Alt combinations, Ctrl with a non-letter, F13 and up, other Unicode.
TEST(TerminalKeys, KeysWithoutAPcCodeAreDropped) {
    Decoder decoder;
    for (const char* bytes :
         {"\x1bx", "\x1b\x1b[A", "\x1b[1;5P", "\x1b[1;2P", "\x1b[25~", "\xc3\xa9", "\x1b[M !!", "\x1b[1;5A", "\x00"}) {
        std::string input = bytes[0] == 0 ? std::string(1, '\0') : std::string(bytes);
        EXPECT_EQ("", describe(decode(decoder, input))) << testing::PrintToString(input);
    }
    // And what follows them still decodes.
    EXPECT_EQ(describe({UP}), describe(decode(decoder, "\x1b[A")));
}

// A lone Esc is the Esc key only once no more bytes have come; the start of
// a sequence split across reads is kept until the rest arrives.
TEST(TerminalKeys, LoneEscapeWaitsAndSplitSequencesJoin) {
    Decoder decoder;
    std::vector<Action> out;
    decoder.feed("\x1b", 1, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(decoder.waiting());
    EXPECT_GT(decoder.wait_ms(), 0);
    EXPECT_LE(decoder.wait_ms(), 100);
    decoder.feed("[", 1, out);
    decoder.feed("6", 1, out);
    EXPECT_TRUE(out.empty());
    decoder.feed("~", 1, out);
    EXPECT_EQ(describe({PGDN}), describe(out));
    EXPECT_FALSE(decoder.waiting());

    out.clear();
    decoder.feed("\x1b", 1, out);
    decoder.flush(out);
    EXPECT_EQ(describe({key(keys::KEY_ESC)}), describe(out));
    EXPECT_FALSE(decoder.waiting());

    // Several keys in one read, an Esc among them.
    EXPECT_EQ(describe({DOWN, DOWN, key(keys::KEY_ENTER), PGUP, key(keys::KEY_ESC)}),
              describe(decode(decoder, "\x1b[B\x1b[B\r\x1b[5~\x1b")));
}

// More bytes in one read than the decoder's buffer holds lose no key.
TEST(TerminalKeys, LongBurstsLoseNothing) {
    Decoder decoder;
    std::string burst;
    for (int i = 0; i < 2000; ++i) burst += i % 2 ? "\x1b[6~" : "j";
    std::vector<Action> out = decode(decoder, burst);
    ASSERT_EQ(2000u, out.size());
    EXPECT_EQ(describe({key('j', 0x24), PGDN}), describe({out[0], out[1]}));
    EXPECT_EQ(describe({PGDN}), describe({out[1999]}));
}

// Decodes `input` whole, a byte at a time and split in two at every place,
// and expects the same keys each time.
void expect_for_every_split(const std::string& input, const std::vector<Action>& want) {
    std::vector<std::vector<std::size_t>> cuts = {{}};
    std::vector<std::size_t> bytewise;
    for (std::size_t i = 1; i < input.size(); ++i) bytewise.push_back(i);
    cuts.push_back(bytewise);
    for (std::size_t split = 1; split < input.size(); ++split) cuts.push_back({split});
    for (const std::vector<std::size_t>& at : cuts) {
        Decoder decoder;
        std::vector<Action> out;
        std::size_t from = 0;
        for (std::size_t to : at) {
            decoder.feed(input.data() + from, to - from, out);
            from = to;
        }
        decoder.feed(input.data() + from, input.size() - from, out);
        if (decoder.waiting()) decoder.flush(out);
        EXPECT_EQ(describe(want), describe(out))
            << testing::PrintToString(input) << " cut at " << testing::PrintToString(at);
    }
}

// Control sequences with an intermediate byte (a paste or a terminal's reply
// can hold them) are dropped whole, however they are split, and the keys
// around them still come through.
TEST(TerminalKeys, SequencesWithIntermediateBytesAreDropped) {
    const std::string dropped[] = {"\x1b[ A",     "\x1b[/B",      "\x9b/A",     "\x9b#R", "\x1b[1 q",
                                   "\x1b[?1;2$y", "\x1b[\x9d(=H", "\x1b\x9b A", "\x1b[ ", "\x1b[1;2'\x07z"};
    for (const std::string& bad : dropped) expect_for_every_split("\x1b[B" + bad + "\x1b[A", {DOWN, UP});
    // A UTF-8 character whose last byte is 9Bh is a character, not a CSI.
    Decoder decoder;
    EXPECT_EQ(describe({UP}), describe(decode(decoder, "\xc3\x9b\x1b[A")));
}

// Only the forms terminals send for keys reach a key: a sequence of any other
// form (no parameter where one is needed, too many or too long, a private
// marker, a final no key has, bytes that no sequence holds) goes whole.
TEST(TerminalKeys, SequencesOfNoKeyFormAreDroppedWhole) {
    const std::string dropped[] = {
        "\x1b[~",
        "\x1b[;u",
        "\x1b[u",
        "\x1b[" + std::string(40, '5') + "u",
        "\x1b[1;2;3A",
        "\x1b[1234A",
        "\x1b[;2A",
        "\x1b[1;A",
        "\x1b[999~",
        "\x1b[27~",
        "\x1b[5;123~",
        "\x1b[2A",
        "\x1b[?1A",
        "\x1b[>C",
        "\x1b[<0;1;1M",
        "\x1b[1:2A",
        "\x1b[5n",
        "\x1b[M !!",
        "\x1bO5",
        "\x1bOz",
        "\x1b[[Z",
        std::string("\x1b[\0\x1b\x05\0", 6),
        "\x1b[1;2",
        "\x9b\x9b~",
        "\x1b\x1b[A",
        "\x1b\x1bOP",
        "\x1b\x1b[[A",
        "\x1b\x8fP",
        "\x1b\x9b"
        "5~",
        "\x1bx",
        "\x1b\xc3\xa9",
    };
    for (const std::string& bad : dropped) expect_for_every_split("\x1b[B" + bad + "\x1b[A", {DOWN, UP});
}

// The 8-bit CSI and SS3 read as their 7-bit forms; Esc before a sequence is
// an Alt prefix and a run of Esc gives one Esc key for each Esc no sequence
// follows, the same however the bytes arrive.
TEST(TerminalKeys, EightBitFormsAndEscapeRunsDecodeTheSameHoweverTheyArrive) {
    const Action ESC = key(keys::KEY_ESC), F1 = key(keys::function_key(1));
    const struct {
        std::string bytes;
        std::vector<Action> want;
    } cases[] = {
        {"\x9b"
         "A",
         {UP}},
        {"\x9b"
         "5~",
         {PGUP}},
        {"\x8fP", {F1}},
        {"\x1b\x1b", {ESC, ESC}},
        {"\x1b\x1b\x1b", {ESC, ESC, ESC}},
        {"\x1b\x1b\x1b[A\x1b[B", {ESC, DOWN}},
        {"\x1b\x1b\x1b\x1b[[A\x1b[[A", {ESC, ESC, F1}},
        {"\x1b\x1bx\x1b[C", {ESC, RIGHT}},
        {"\x1b[[A\x1b\x1b\x1b[[B", {F1, ESC}},
        {"\x1b[1\x1b[D", {LEFT}},
    };
    for (const auto& c : cases) expect_for_every_split(c.bytes, c.want);
}

// Inputs on which the decoder once crashed, read freed memory, gave keys of
// no valid kind, or gave other keys when cut otherwise.
TEST(TerminalKeys, InputsThatOnceBrokeTheDecoder) {
    const Action A = key('A', 0x1E), LESS = key('<', 0x33), BRACKET = key('[', 0x1A), CTRL_K = key(0x0B, 0x25),
                 MORE = key('>', 0x34), PRESS_H = key('H', 0x23);
    auto escapes = [](std::size_t n) { return std::vector<Action>(n, key(keys::KEY_ESC)); };
    auto join = [](std::vector<Action> a, const std::vector<Action>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::string bytes;
        std::vector<Action> want;
    } cases[] = {
        {"intermediate_late", std::string("\x1b[\0\x1b\x05\0(Q", 8), {key('(', 0x0A), key('Q', 0x10)}},
        {"csi_u_empty",
         std::string("/\x1b[<'*;u;P/\x1b[<'\0\0\0*;5;P\x1c\x1bi[\x0b>\x13\x1bi[\x0b", 34) + std::string(34, '\x90') +
             ">",
         {key('/', 0x35), key(';', 0x27), key('P', 0x19), key('/', 0x35), BRACKET, CTRL_K, MORE, key(0x13, 0x1F),
          BRACKET, CTRL_K, MORE}},
        {"csi_u_long",
         std::string("\0\0\x10\0A\x1b"
                     "A\x1b[",
                     9) +
             std::string(26, '5') + "\xc3" + std::string(11, '5') + "u[\x1b\x1b",
         join({key(0x10, 0x19), A, BRACKET}, escapes(2))},
        {"alt_linux_f1", "\x1b\x1b[[A", {}},
        {"esc_runs",
         std::string("A\xa6\x11\x1b[[B\x1b"
                     "C\x1b[5~\x1b[A\x1b[B\x1b"
                     "C\x1b"
                     "6~\x1b[\x1b[A\x1b[B\x1b"
                     "C\x1b[5~H\x1bUF\x1b[1~A\x1b[B\x1b"
                     "C\x1b[5~\x1b[\0[H\x1bX\xb5\x1b"
                     "C\x1b[5~\x1b[\x03\x02\x1b[A\x1b[B[\x1b[A\x1b[B\x1b"
                     "C\x1b[F",
                     92) +
             std::string(55, '\x1b') + "[4",
         join({A,
               key(0x11, 0x10),
               key(keys::function_key(2)),
               PGUP,
               UP,
               DOWN,
               key('~', 0x29),
               UP,
               DOWN,
               PGUP,
               PRESS_H,
               key('F', 0x21),
               HOME,
               A,
               DOWN,
               PGUP,
               PRESS_H,
               PGUP,
               UP,
               DOWN,
               BRACKET,
               UP,
               DOWN,
               END},
              escapes(53))},
        {"esc_runs_after_free",
         std::string("A\x1b[+#Z<\x1b[##Z<\xff") + std::string(8, '\x1b') + "Z<\x1b[##Z<\xff" +
             std::string(138, '\x1b') +
             "[\xf4\x1bZ\x1b[Z\x19"
             "c",
         join(join({A, LESS, LESS}, escapes(7)),
              join({LESS, LESS}, join(escapes(136), {key(0, 0x0F), key(0x19, 0x15), key('c', 0x2E)})))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_for_every_split(c.bytes, c.want);
    }
}

// Any bytes, in any split, with the controls terminals send weighted in:
// nothing crashes, and the decoder then reads a key as before.
TEST(TerminalKeys, RandomBytesInRandomSplits) {
    static const char ALPHABET[] =
        "\x1b[O]P\\\x9b\x8f\x90\x9d 0123456789;:?<>=#/!$%&'()*+,-.ABCDHFMPQRSu~^@`\x7f\x07\xc3\x80\xe2";
    std::mt19937 random(10);
    for (int run = 0; run < 4000; ++run) {
        Decoder decoder;
        std::vector<Action> out;
        std::string bytes;
        int length = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i)
            bytes += random() % 8 == 0 ? static_cast<char>(random()) : ALPHABET[random() % (sizeof ALPHABET - 1)];
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + random() % 6);
            decoder.feed(bytes.data() + at, n, out);
            at += n;
            if (random() % 4 == 0 && decoder.waiting()) decoder.flush(out);
        }
        decoder.flush(out);
        out.clear();
        // A sequence left open by the noise may swallow the first key, never two.
        std::vector<Action> after = decode(decoder, "\x1b[B\x1b[B\x1b[A");
        ASSERT_FALSE(after.empty()) << testing::PrintToString(bytes);
        EXPECT_EQ(describe({UP}), describe({after.back()})) << testing::PrintToString(bytes);
    }
}

}  // namespace
