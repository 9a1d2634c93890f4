// The SAUCE probe on real files: what is recognised, what is copied, and
// that every failure leaves a plain file, a closed file and no error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "browser/file_list.h"
#include "browser/sauce_probe.h"
#include "platform/dos/dos.h"
#include "tests/support/harness.h"

namespace {

namespace dos = platform::dos;
namespace file_list = browser::file_list;
using browser::sauce_probe::probe_sauce;
using file_list::FileEntry;

// A record: identifier, version, 35-byte title, 20-byte author, the rest as
// the standard lays it out.
std::string record(std::string_view identifier = "SAUCE", std::string_view version = "00",
                   std::string_view title = "Harbour", std::string_view author = "Nobody") {
    harness::SauceFields f;
    f.identifier = identifier;
    f.version = version;
    f.title = title;
    f.author = author;
    return harness::sauce_record(f);
}

class SauceProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dos::reset();
        dos::set_current_directory(tree_.root().string());
        ASSERT_EQ(dos::take_pending_error(), 0);
    }
    void TearDown() override { EXPECT_EQ(dos::pending_io_error(), 0) << "left pending by the probe"; }

    static FileEntry plain(std::string_view name) {
        FileEntry e;
        e.name.assign(name);
        e.kind = file_list::KIND_PLAIN_FILE;
        return e;
    }
    FileEntry probed(std::string_view name, const std::string& bytes) {
        tree_.write(name, bytes);
        FileEntry e = plain(name);
        probe_sauce(e);
        return e;
    }
    // Open host descriptors, to see that the probe closed what it opened.
    static int open_descriptors() {
        int n = 0;
        for (const auto& d : std::filesystem::directory_iterator("/proc/self/fd")) n += d.exists() ? 1 : 0;
        return n;
    }

    harness::TempTree tree_;
};

TEST_F(SauceProbeTest, OnlySAUCEAtTheStartOfTheLast128BytesOfALongerFileCounts) {
    struct Case {
        const char* what;
        std::string bytes;
        bool recognised;
    } cases[] = {
        {"a record of 128 bytes alone", record(), false},
        {"one byte before the record", "x" + record(), true},
        {"picture, EOF mark, record", "\x1b[0mHello\x1a" + record(), true},
        {"no EOF mark before the record", "Hello" + record(), true},
        {"another version", "x" + record("SAUCE", "99"), true},
        {"lower-case sauce", "x" + record("sauce"), false},
        {"SAUCE one byte too early", "x" + record() + "y", false},
        {"SAUCE at the start of the file only", record() + std::string(200, 'x'), false},
        {"an empty file", "", false},
        {"a record after 100 KB", std::string(100 * 1024, 'x') + record(), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "F" + std::to_string(n++) + ".ANS";
        FileEntry e = probed(name, c.bytes);
        EXPECT_EQ(e.kind, c.recognised ? file_list::KIND_SAUCE_FILE : file_list::KIND_PLAIN_FILE) << c.what;
        EXPECT_EQ(e.probed, 1) << c.what;
        if (c.bytes.size() > 128) {
            // The last 128 bytes are copied whether or not they are a record.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.sauce), 128), c.bytes.substr(c.bytes.size() - 128))
                << c.what;
        }
    }
}

TEST_F(SauceProbeTest, TitleAndAuthorAreAllTheirBytesAsStored) {
    std::string r = record("SAUCE", "00", "", "");
    r.replace(7, 35, std::string("Zero\0filled", 11) + std::string(24, '\0'));
    r.replace(42, 20, "  Two Blanks First  ");
    FileEntry e = probed("T.ANS", "x" + r);
    ASSERT_EQ(e.kind, file_list::KIND_SAUCE_FILE);
    EXPECT_EQ(browser::sauce_probe::sauce_title(e), r.substr(7, 35));
    EXPECT_EQ(browser::sauce_probe::sauce_author(e), "  Two Blanks First  ");
}

TEST_F(SauceProbeTest, AProbedEntryAndEveryOtherKindIsLeftAlone) {
    tree_.write("P.ANS", "x" + record());
    FileEntry done = plain("P.ANS");
    done.probed = 1;
    probe_sauce(done);
    EXPECT_EQ(done.kind, file_list::KIND_PLAIN_FILE);

    for (auto kind :
         {file_list::KIND_DRIVE, file_list::KIND_DIRECTORY, file_list::KIND_SAUCE_FILE, file_list::KIND_EMPTY}) {
        FileEntry e = plain("P.ANS");
        e.kind = kind;
        probe_sauce(e);
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(e.probed, 0) << int{kind};
    }

    // Once probed, a file that gains a record stays plain until a rebuild.
    FileEntry later = probed("LATER.ANS", "no record yet, but long enough to be read" + std::string(200, '.'));
    tree_.write("LATER.ANS", "x" + record());
    probe_sauce(later);
    EXPECT_EQ(later.kind, file_list::KIND_PLAIN_FILE);
}

TEST_F(SauceProbeTest, AReadOnlyFileWithARecordShowsIt) {
    std::filesystem::path p = tree_.write("RO.ANS", "x" + record());
    std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
    FileEntry e = plain("RO.ANS");
    // Root may write to anything: look through an unprivileged user's eyes.
    bool dropped = geteuid() == 0 && seteuid(65534) == 0;
    probe_sauce(e);
    if (dropped) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(e.kind, file_list::KIND_SAUCE_FILE);
}

TEST_F(SauceProbeTest, AFileGoneSinceTheBuildStaysPlainAndIsNotTriedAgain) {
    tree_.write("GONE.ANS", "x" + record());
    FileEntry e = plain("GONE.ANS");
    std::filesystem::remove(tree_.path("GONE.ANS"));
    int before = open_descriptors();
    probe_sauce(e);
    EXPECT_EQ(e.kind, file_list::KIND_PLAIN_FILE);
    EXPECT_EQ(e.probed, 1);
    EXPECT_EQ(open_descriptors(), before);

    tree_.write("GONE.ANS", "x" + record());
    probe_sauce(e);
    EXPECT_EQ(e.kind, file_list::KIND_PLAIN_FILE);
}

TEST_F(SauceProbeTest, AShortReadAfterASuccessfulOpenLeavesAPlainClosedFile) {
    // A kernel attribute file claims 4096 bytes and delivers a few: the read
    // at size - 128 comes back short.
    const char* host = "/sys/power/state";
    struct stat st {};
    if (stat(host, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 128) GTEST_SKIP() << host << " not usable here";
    dos::set_current_directory("C:\\sys\\power");
    ASSERT_EQ(dos::take_pending_error(), 0);
    int before = open_descriptors();
    FileEntry e = plain("STATE");
    probe_sauce(e);
    EXPECT_EQ(e.kind, file_list::KIND_PLAIN_FILE);
    EXPECT_EQ(e.probed, 1);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
