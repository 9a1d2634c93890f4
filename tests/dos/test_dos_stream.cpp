// The reading rules of a text stream: 0Dh, 0Ah and 1Ah, the physical end,
// a pending error, and refills across the buffer and the read-ahead.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/state.h"
#include "tests/support/harness.h"

namespace dos = platform::dos;

namespace {

class DosStream : public ::testing::Test {
protected:
    void SetUp() override {
        dos::reset();
        dos::set_current_directory(tree.root().string());
        ASSERT_EQ(dos::take_pending_error(), 0);
    }
    void TearDown() override {
        if (stream->handle >= 0) dos::close_text(*stream);
        dos::reset();
    }
    void open(const std::string& bytes) {
        tree.write("PIC.ANS", bytes);
        dos::open_text(*stream, "PIC.ANS");
        ASSERT_EQ(dos::take_pending_error(), 0);
    }
    // Runs a script of operations, one letter each: e at_end, l at_line_end,
    // r read_char, s skip_line. Returns what they gave: 1/0 for the tests,
    // two hex digits for a byte read, '.' for a skip; blank-separated.
    std::string run(const std::string& script) {
        std::string out;
        char hex[4];
        for (char op : script) {
            if (!out.empty()) out += ' ';
            switch (op) {
            case 'e': out += dos::at_end(*stream) ? "1" : "0"; break;
            case 'l': out += dos::at_line_end(*stream) ? "1" : "0"; break;
            case 'r':
                std::snprintf(hex, sizeof hex, "%02X", dos::read_char(*stream));
                out += hex;
                break;
            case 's':
                dos::skip_line(*stream);
                out += '.';
                break;
            }
        }
        return out;
    }

    harness::TempTree tree;
    std::unique_ptr<dos::TextStream> stream = std::make_unique<dos::TextStream>();
};

TEST_F(DosStream, ReadingRules) {
    struct Case {
        const char* bytes;
        std::size_t size;
        const char* script;
        const char* result;
    };
    const Case cases[] = {
        // The physical end: at the end and the line end, 1Ah read, nothing consumed.
        {"", 0, "elrse", "1 1 1A . 1"},
        // A 1Ah is the end too, but a read takes it and what follows shows.
        {"\x1A"
         "B",
         2, "elrerr", "1 1 1A 0 42 1A"},
        // 0Dh is a line end, 0Ah is not; skip_line takes 0Dh 0Ah.
        {"AB\r\nEF", 6, "lrrlesr", "0 41 42 1 0 . 45"},
        {"A\nB", 3, "rlr", "41 0 0A"},
        // A lone 0Dh: only it is skipped.
        {"A\r\rB", 4, "rsls", "41 . 1 ."},
        {"A\r\rB", 4, "rssr", "41 . . 42"},
        // After a skipped line end, a 0Dh is delivered as a byte.
        {"\r\n\r\nX", 5, "srrr", ". 0D 0A 58"},
        // skip_line consumes through the line, stops before 1Ah or at the end.
        {"ABC\r\nD", 6, "sr", ". 44"},
        {"AB\x1A"
         "CD",
         5, "serr", ". 1 1A 43"},
        {"ABC", 3, "ser", ". 1 1A"},
        {"\r", 1, "se", ". 1"},
        // 0Ah after a skipped 0Dh goes once: a second one stays.
        {"\r\n\nZ", 4, "srr", ". 0A 5A"},
        // Zero bytes are ordinary bytes.
        {"\0\0", 2, "rerle", "00 0 00 1 1"},
    };
    for (const auto& c : cases) {
        if (stream->handle >= 0) dos::close_text(*stream);
        open(std::string(c.bytes, c.size));
        EXPECT_EQ(run(c.script), c.result) << "bytes of case " << &c - cases;
    }
}

TEST_F(DosStream, WhileAnErrorIsPendingStreamsReadNothing) {
    open("AB\r\nCD");
    dos::RawFile missing;
    dos::open_raw(missing, "MISSING.ANS", dos::ACCESS_READ);
    ASSERT_EQ(dos::pending_io_error(), dos::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(run("elrse"), "1 1 1A . 1");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_FOUND);
    // Nothing was consumed meanwhile.
    EXPECT_EQ(run("rrsr"), "41 42 . 43");
    // Whatever left the error: a failed stream open on another stream. The
    // bytes already in the buffer are held back too.
    auto other = std::make_unique<dos::TextStream>();
    dos::open_text(*other, "NODIR\\X.ANS");
    EXPECT_EQ(other->handle, -1);
    ASSERT_LT(stream->position, stream->count);
    EXPECT_EQ(run("elrse"), "1 1 1A . 1");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(run("r"), "44");
}

TEST_F(DosStream, AFailedRefillLeavesItsErrorAndAnEmptyBuffer) {
    open("AB");
    // A descriptor whose reads fail: a directory's.
    close(stream->handle);
    stream->handle = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(stream->handle, 0);
    EXPECT_TRUE(dos::at_end(*stream));
    EXPECT_EQ(stream->count, 0);
    EXPECT_EQ(stream->position, 0);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_ACCESS_DENIED);  // EISDIR
    dos::close_text(*stream);
    EXPECT_EQ(dos::take_pending_error(), 0);
}

TEST_F(DosStream, StreamsThatAreNotOpen) {
    dos::close_text(*stream);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
    // Reading one reports 103 and the end rather than touching descriptor -1.
    EXPECT_TRUE(dos::at_end(*stream));
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
    open("XY");
    dos::close_text(*stream);
    EXPECT_EQ(dos::take_pending_error(), 0);
    dos::close_text(*stream);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
    // A failed open leaves the stream closed, even one that was open.
    open("XY");
    dos::open_text(*stream, "MISSING.ANS");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(stream->handle, -1);
    EXPECT_EQ(run("e"), "1");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
}

// Against a plain model of the rules, over files that cross the 128-byte
// buffer and the 64 KiB read-ahead many times, line ends split across both;
// some with their end put earlier, and read a span at a time too.
TEST_F(DosStream, LongFilesReadByTheRulesAcrossEveryRefill) {
    std::mt19937 random(800);
    const char alphabet[] = {'A', 'B', ' ', 'm', '\r', '\n', '\x1A', '\0'};
    const std::size_t sizes[] = {127, 128, 129, 65535, 65536, 65537, 300000};
    for (std::size_t whole : sizes)
        for (bool limited : {false, true}) {
            std::size_t size = limited ? random() % (whole + 1) : whole;
            std::string bytes(whole, 'A');
            for (auto& b : bytes)
                b = random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : static_cast<char>(random());
            // Line ends exactly on the boundaries.
            for (std::size_t at : {127ul, 65535ul, 65536ul + 127ul})
                if (at + 1 < size) {
                    bytes[at] = '\r';
                    bytes[at + 1] = '\n';
                }
            if (stream->handle >= 0) dos::close_text(*stream);
            open(bytes);
            if (limited) dos::limit_text(*stream, static_cast<std::uint32_t>(size));
            std::size_t pos = 0;
            auto model_end = [&] { return pos >= size || bytes[pos] == '\x1A'; };
            for (int step = 0; pos < size && step < 1000000; ++step) {
                switch (random() % 9) {
                case 3: {
                    const std::uint8_t* span = nullptr;
                    std::size_t n = dos::buffered(*stream, span);
                    ASSERT_LE(n, dos::STREAM_BUFFER_SIZE);
                    ASSERT_EQ(n == 0, pos >= size) << size << " at " << pos;
                    ASSERT_LE(pos + n, size);
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(span), n), bytes.substr(pos, n)) << pos;
                    std::size_t k = n == 0 ? 0 : random() % (n + 1);
                    dos::consume(*stream, k);
                    pos += k;
                    break;
                }
                case 0: ASSERT_EQ(dos::at_end(*stream), model_end()) << size << " at " << pos; break;
                case 1: ASSERT_EQ(dos::at_line_end(*stream), model_end() || bytes[pos] == '\r') << pos; break;
                case 2: {
                    dos::skip_line(*stream);
                    while (pos < size && bytes[pos] != '\x1A') {
                        char b = bytes[pos++];
                        if (b == '\r') {
                            if (pos < size && bytes[pos] == '\n') ++pos;
                            break;
                        }
                    }
                    break;
                }
                default: {
                    std::uint8_t expected = pos < size ? static_cast<std::uint8_t>(bytes[pos++]) : 0x1A;
                    ASSERT_EQ(dos::read_char(*stream), expected) << size << " at " << pos;
                }
                }
            }
            EXPECT_TRUE(dos::at_end(*stream));
            EXPECT_EQ(dos::read_char(*stream), 0x1A);
            EXPECT_EQ(dos::take_pending_error(), 0);
        }
}

// The end put at an offset: the bytes from it on are past the physical end,
// also those already in the buffer; bytes already read stay read.
TEST_F(DosStream, ALimitPutsThePhysicalEndEarlier) {
    struct Case {
        std::uint32_t limit;
        const char* before;  // script run before the limit is set
        const char* script;
        const char* result;
    };
    const Case cases[] = {
        {0, "", "elr", "1 1 1A"},
        {2, "", "rrer", "41 42 1 1A"},
        {2, "r", "rer", "42 1 1A"},
        {1, "rr", "er", "1 1A"},              // a limit behind what was read
        {3, "", "rrlsre", "41 42 1 . 1A 1"},  // a line end cut in two: the 0Dh alone is skipped
        {100, "", "rrrrrrrre", "41 42 0D 0A 45 46 47 48 1"},
    };
    for (const auto& c : cases) {
        if (stream->handle >= 0) dos::close_text(*stream);
        open("AB\r\nEFGH");
        run(c.before);
        dos::limit_text(*stream, c.limit);
        EXPECT_EQ(run(c.script), c.result) << "case " << &c - cases;
        EXPECT_EQ(dos::take_pending_error(), 0);
    }
    // A new open forgets the limit.
    dos::close_text(*stream);
    open("XYZ");
    EXPECT_EQ(run("rrre"), "58 59 5A 1");
}

TEST_F(DosStream, SpansFollowThePendingErrorAndTheBuffer) {
    open(std::string(200, 'x'));
    const std::uint8_t* span = nullptr;
    EXPECT_EQ(dos::buffered(*stream, span), dos::STREAM_BUFFER_SIZE);
    dos::consume(*stream, 100);
    EXPECT_EQ(dos::buffered(*stream, span), 28u);
    dos::consume(*stream, 28);
    EXPECT_EQ(dos::buffered(*stream, span), 72u);  // refilled
    dos::RawFile missing;
    dos::open_raw(missing, "MISSING.ANS", dos::ACCESS_READ);
    EXPECT_EQ(dos::buffered(*stream, span), 0u);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(dos::buffered(*stream, span), 72u);
    dos::consume(*stream, 72);
    EXPECT_EQ(dos::buffered(*stream, span), 0u);
    EXPECT_EQ(dos::take_pending_error(), 0);
}

TEST_F(DosStream, RefillsComeFromALargeReadAhead) {
    open(std::string(200000, 'x'));
    EXPECT_EQ(dos::read_char(*stream), 'x');
    EXPECT_EQ(stream->count, dos::STREAM_BUFFER_SIZE);
    EXPECT_EQ(stream->ahead_count, dos::STREAM_READ_AHEAD);
    // Reading on past the first 128 bytes asks the host for nothing new.
    off_t host_position = lseek(stream->handle, 0, SEEK_CUR);
    for (int i = 0; i < 1000; ++i) dos::read_char(*stream);
    EXPECT_EQ(lseek(stream->handle, 0, SEEK_CUR), host_position);
}

// A file whose reads would wait (a kernel log is one) ends where its bytes
// stop: the descriptors are non-blocking, and "nothing yet" is the end.
TEST_F(DosStream, AFileThatWouldBlockEndsWhereItsBytesStop) {
    open("x");
    EXPECT_NE(fcntl(stream->handle, F_GETFL) & O_NONBLOCK, 0);
    // A pipe whose writer stays open stands in for such a file.
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK), 0);
    ASSERT_EQ(write(pipe_ends[1], "AB", 2), 2);
    close(stream->handle);
    stream->handle = pipe_ends[0];
    EXPECT_EQ(run("rrel"), "41 42 1 1");
    EXPECT_EQ(dos::pending_io_error(), 0);

    ASSERT_EQ(write(pipe_ends[1], "CDE", 3), 3);
    dos::RawFile raw;
    raw.handle = dup(pipe_ends[0]);
    std::uint8_t bytes[128] = {};
    EXPECT_EQ(dos::read_raw(raw, bytes, 128), 3);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_READ_PAST_END);  // fewer than asked, as at an end
    dos::close_raw(raw);
    close(pipe_ends[1]);
}

int host_reads_seen = 0;
void count_host_read() { ++host_reads_seen; }

// Ctrl-Break is checked before every host read, and a read takes at most
// the 64 KiB of the read-ahead: a long file comes back to the check every
// few milliseconds of reading.
TEST_F(DosStream, EveryHostReadOfAFileCallsTheReadHookFirst) {
    constexpr std::size_t SIZE = 4 * dos::STREAM_READ_AHEAD + 100;
    open(std::string(SIZE, 'x'));
    host_reads_seen = 0;
    dos::set_read_hook(&count_host_read);
    std::size_t total = 0;
    const std::uint8_t* bytes = nullptr;
    for (std::size_t n; (n = dos::buffered(*stream, bytes)) != 0; total += n) {
        dos::consume(*stream, n);
        EXPECT_GE(host_reads_seen, static_cast<int>(total / dos::STREAM_READ_AHEAD) + 1) << total;
    }
    EXPECT_EQ(total, SIZE);
    EXPECT_EQ(host_reads_seen, 6);  // five with bytes, one that finds the end

    host_reads_seen = 0;
    dos::RawFile raw;
    dos::open_raw(raw, "PIC.ANS", dos::ACCESS_READ);
    std::uint8_t record[128];
    dos::read_raw(raw, record, sizeof record);
    EXPECT_EQ(host_reads_seen, 1);
    dos::close_raw(raw);
    EXPECT_EQ(dos::take_pending_error(), 0);
    dos::reset();
    EXPECT_EQ(dos::state.read_hook, nullptr);
}

}  // namespace
