// The SAUCE record module: its fields as the tests' record maker lays them
// out, the flags of a character picture, and the reading of the record and
// its comment block at the real end of files of 4 GiB and more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "browser/file_list.h"
#include "browser/sauce_probe.h"
#include "platform/dos/dos.h"
#include "platform/dos/sauce.h"
#include "tests/support/harness.h"

namespace {

namespace dos = platform::dos;
namespace sauce = platform::dos::sauce;

sauce::Record record_from(const std::string& bytes) {
    EXPECT_EQ(bytes.size(), sauce::RECORD_BYTES);
    return sauce::record_of(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

TEST(Sauce, EveryFieldReadsWhatWasWritten) {
    harness::SauceFields f;
    f.title = "Harbour at dusk";
    f.author = "Nobody";
    f.group = "Some Group";
    f.date = "19960412";
    f.file_size = 0x01020304;
    f.tinfo[0] = 80;
    f.tinfo[1] = 0x1234;
    f.tinfo[2] = 7;
    f.tinfo[3] = 0xFFFF;
    f.comment_lines = 3;
    f.font_name = "IBM VGA50";
    sauce::Record r = record_from(harness::sauce_record(f));
    EXPECT_EQ(sauce::title(r), "Harbour at dusk" + std::string(20, ' '));
    EXPECT_EQ(sauce::author(r), "Nobody" + std::string(14, ' '));
    EXPECT_EQ(sauce::group(r), "Some Group" + std::string(10, ' '));
    EXPECT_EQ(sauce::font_name(r), "IBM VGA50");
    EXPECT_EQ(sauce::file_size(r), 0x01020304u);
    EXPECT_EQ(r.data_type, sauce::DATA_TYPE_CHARACTER);
    EXPECT_EQ(r.file_type, sauce::FILE_TYPE_ANSI);
    EXPECT_EQ(sauce::tinfo(r, 1), 80);
    EXPECT_EQ(sauce::tinfo(r, 2), 0x1234);
    EXPECT_EQ(sauce::tinfo(r, 3), 7);
    EXPECT_EQ(sauce::tinfo(r, 4), 0xFFFF);
    EXPECT_EQ(sauce::tinfo(r, 5), 0);
    EXPECT_EQ(r.comment_lines, 3);

    // A font name that fills its 22 bytes has no terminator.
    f.font_name = "0123456789012345678901";
    EXPECT_EQ(sauce::font_name(record_from(harness::sauce_record(f))), "0123456789012345678901");
    f.font_name = "";
    EXPECT_EQ(sauce::font_name(record_from(harness::sauce_record(f))), "");
}

TEST(Sauce, FlagsGiveIceColourAndLetterSpacing) {
    struct Case {
        std::uint8_t flags;
        bool ice;
        sauce::LetterSpacing spacing;
    } cases[] = {
        {0x00, false, sauce::SPACING_LEGACY},
        {0x01, true, sauce::SPACING_LEGACY},
        {0x02, false, sauce::SPACING_8_PIXEL},
        {0x04, false, sauce::SPACING_9_PIXEL},
        {0x06, false, sauce::SPACING_LEGACY},  // reserved
        // The aspect ratio's bits (3-4) change neither.
        {0x08, false, sauce::SPACING_LEGACY},
        {0x10, false, sauce::SPACING_LEGACY},
        {0x18, false, sauce::SPACING_LEGACY},
        {0x15, true, sauce::SPACING_9_PIXEL},
        {0xE3, true, sauce::SPACING_8_PIXEL},  // high bits ignored
    };
    for (const Case& c : cases) {
        harness::SauceFields f;
        f.flags = c.flags;
        sauce::Record r = record_from(harness::sauce_record(f));
        EXPECT_EQ(sauce::ice_colour(r), c.ice) << int{c.flags};
        EXPECT_EQ(sauce::letter_spacing(r), c.spacing) << int{c.flags};
    }
}

// Sparse files past 4 GiB: the record and its comment block are found at
// the real end, where a 32-bit size would read the wrong bytes.
class SauceHugeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dos::reset();
        dos::set_current_directory(tree_.root().string());
        ASSERT_EQ(dos::take_pending_error(), 0);
    }
    void TearDown() override { EXPECT_EQ(dos::pending_io_error(), 0); }

    // `tail` written so that the file ends at `size`.
    void write_sparse(const char* name, std::uint64_t size, const std::string& tail) {
        int fd = open(tree_.path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
                  static_cast<ssize_t>(tail.size()));
        close(fd);
    }

    harness::TempTree tree_;
};

TEST_F(SauceHugeFileTest, TheRecordIsReadAtTheRealEnd) {
    constexpr std::uint64_t GiB = 1ull << 30;
    harness::SauceFields f;
    f.title = "Past four gigabytes";
    f.comment_lines = 2;
    const std::string tail = harness::comment_block(2) + harness::sauce_record(f);
    // Sizes whose low 32 bits are below, near and past 4 GiB's worth.
    for (std::uint64_t size : {4 * GiB + 200, 4 * GiB + 5000, 8 * GiB + 4096, 5 * GiB - 1}) {
        write_sparse("HUGE.ANS", size, tail);

        sauce::Found found;
        ASSERT_TRUE(sauce::find("HUGE.ANS", found)) << size;
        EXPECT_EQ(sauce::title(found.record).substr(0, 19), "Past four gigabytes") << size;
        EXPECT_EQ(found.record_at, size - 128) << size;
        EXPECT_EQ(found.picture_end, size - tail.size()) << size;
        EXPECT_EQ(found.comment_lines, 2) << size;

        browser::file_list::FileEntry e;
        e.name.assign("HUGE.ANS");
        e.kind = browser::file_list::KIND_PLAIN_FILE;
        browser::sauce_probe::probe_sauce(e);
        EXPECT_EQ(e.kind, browser::file_list::KIND_SAUCE_FILE) << size;
        EXPECT_EQ(browser::sauce_probe::sauce_title(e).substr(0, 19), "Past four gigabytes") << size;
    }
}

TEST_F(SauceHugeFileTest, FilesWithoutARecordAreNoneAndLeaveNoError) {
    tree_.write("SHORT.ANS", harness::sauce_record("alone", ""));  // 128 bytes: no picture before it
    tree_.write("PLAIN.ANS", std::string(300, 'x'));
    sauce::Found found;
    for (const char* name : {"SHORT.ANS", "PLAIN.ANS", "MISSING.ANS"}) {
        EXPECT_FALSE(sauce::find(name, found)) << name;
        EXPECT_EQ(dos::pending_io_error(), 0) << name;
    }
    // A count of comment lines with no "COMNT" where they would begin: the
    // picture ends at the record.
    harness::SauceFields f;
    f.comment_lines = 1;
    tree_.write("NOCOMNT.ANS", std::string(100, 'x') + harness::sauce_record(f));
    ASSERT_TRUE(sauce::find("NOCOMNT.ANS", found));
    EXPECT_EQ(found.picture_end, 100u);
    EXPECT_EQ(found.comment_lines, 0);
}

}  // namespace
