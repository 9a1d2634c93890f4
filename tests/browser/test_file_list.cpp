// The directory list on real trees: the order of directories, files and
// drives, the capacity of 225 found entries, the fall-back to the start
// directory, and what a failing search or change leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/file_list.h"
#include "platform/dos/dos.h"
#include "services/session.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"

namespace {

namespace dos = platform::dos;
namespace file_list = browser::file_list;
using Names = std::vector<std::string>;

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::power_on(nullptr);
        services::session::state.last_drive_letter = 'C';
    }
    void TearDown() override { EXPECT_EQ(dos::pending_io_error(), 0); }

    static void enter(const std::filesystem::path& host_directory) {
        dos::set_current_directory(host_directory.string());
        ASSERT_EQ(dos::take_pending_error(), 0) << host_directory;
    }
    static Names listed() {
        Names out;
        for (int i = 0; i < file_list::state.entry_count; ++i) out.push_back(file_list::state.entries[i].name.c_str());
        return out;
    }
    static std::string kinds() {
        std::string out;
        for (int i = 0; i < file_list::state.entry_count; ++i)
            out += static_cast<char>('0' + file_list::state.entries[i].kind);
        return out;
    }
    static void expect_empty_slots_after_count() {
        for (int i = file_list::state.entry_count; i < file_list::FILE_LIST_SLOTS; ++i)
            ASSERT_EQ(file_list::state.entries[i].kind, file_list::KIND_EMPTY) << i;
    }
};

TEST_F(FileListTest, DirectoriesThenFilesThenDrivesEachInByteOrder) {
    harness::TempTree tree;
    for (const char* d : {"sub/ZED", "sub/abc", "sub/9LIVES", "sub/-DASH", "sub/!BANG"}) tree.mkdir(d);
    for (const char* f : {"sub/AB.ANS", "sub/ab", "sub/a1.ans", "sub/A.ANS", "sub/!FIRST.TXT", "sub/.hidden"})
        tree.write(f, "x");
    enter(tree.path("sub"));
    file_list::build_file_list();
    // .. has no rank of its own: after ! and -, before digits; a full stop
    // sorts below a digit, and a prefix before what it begins.
    EXPECT_EQ(listed(), (Names{"!BANG", "-DASH", "..", "9LIVES", "ABC", "ZED", "!FIRST.TXT", "A.ANS", "A1.ANS", "AB",
                               "AB.ANS", "A:", "B:", "C:"}));
    EXPECT_EQ(kinds(), "11111133333000");
    for (int i = 6; i < 11; ++i) EXPECT_EQ(file_list::state.entries[i].probed, 0) << i;
    expect_empty_slots_after_count();
}

TEST_F(FileListTest, RootsHaveNoDotEntriesAndSubdirectoriesOnlyTheParent) {
    harness::TempTree tree;
    tree.mkdir("empty");
    tree.write("files/ONE.ANS", "x");
    tree.write("files/TWO.ANS", "x");
    tree.write("rootfiles/TWO.ANS", "x");
    tree.write("rootfiles/ONE.ANS", "x");
    tree.mkdir("emptyroot");
    ASSERT_TRUE(dos::map_drive('D', tree.path("rootfiles").string()));
    ASSERT_TRUE(dos::map_drive('E', tree.path("emptyroot").string()));
    services::session::state.last_drive_letter = 'E';

    struct Case {
        std::string directory;
        Names want;
    } cases[] = {
        {"D:\\", {"ONE.ANS", "TWO.ANS", "A:", "B:", "C:", "D:", "E:"}},
        {"E:\\", {"A:", "B:", "C:", "D:", "E:"}},
        {"C:" + tree.path("files").string(), {"..", "ONE.ANS", "TWO.ANS", "A:", "B:", "C:", "D:", "E:"}},
        {"C:" + tree.path("empty").string(), {"..", "A:", "B:", "C:", "D:", "E:"}},
    };
    for (const Case& c : cases) {
        dos::set_current_directory(c.directory);
        ASSERT_EQ(dos::take_pending_error(), 0) << c.directory;
        file_list::build_file_list();
        EXPECT_EQ(listed(), c.want) << c.directory;
    }
}

TEST_F(FileListTest, TheDrivesRunFromAToTheLastDriveLetter) {
    harness::TempTree tree;
    enter(tree.root());
    for (char last : {'B', 'C', 'E', 'Z'}) {
        services::session::state.last_drive_letter = last;
        file_list::build_file_list();
        Names drives;
        for (char l = 'A'; l <= last; ++l) drives.push_back(std::string(1, l) + ":");
        Names got = listed();
        ASSERT_GE(got.size(), drives.size());
        EXPECT_EQ(Names(got.end() - static_cast<long>(drives.size()), got.end()), drives) << last;
        EXPECT_EQ(got.size(), drives.size() + 1) << "only .. besides the drives";
    }
}

TEST_F(FileListTest, TwoHundredThirtyFilesKeepTheFirst225Delivered) {
    harness::TempTree tree;
    for (int i = 229; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "d/F%03d.ANS", i);
        tree.write(name, "x");
    }
    ASSERT_TRUE(dos::map_drive('D', tree.path("d").string()));
    dos::set_current_directory("D:\\");
    file_list::build_file_list();
    Names got = listed();
    ASSERT_EQ(got.size(), 225u + 3u);
    EXPECT_EQ(got[0], "F000.ANS");
    EXPECT_EQ(got[224], "F224.ANS");
    EXPECT_EQ(Names(got.begin() + 225, got.end()), (Names{"A:", "B:", "C:"}));
    expect_empty_slots_after_count();
}

TEST_F(FileListTest, ThreeHundredDirectoriesLeaveNoRoomForFiles) {
    harness::TempTree tree;
    for (int i = 0; i < 300; ++i) tree.mkdir("d/D" + std::to_string(1000 + i));
    tree.write("d/AAA.ANS", "x");
    tree.write("d/ZZZ.ANS", "x");
    ASSERT_TRUE(dos::map_drive('Z', tree.path("d").string()));
    services::session::state.last_drive_letter = 'Z';
    dos::set_current_directory("Z:\\");
    file_list::build_file_list();
    EXPECT_EQ(file_list::state.entry_count, 225 + 26);
    EXPECT_EQ(std::string(file_list::state.entries[0].name.c_str()), "D1000");
    EXPECT_EQ(std::string(file_list::state.entries[224].name.c_str()), "D1224");
    EXPECT_EQ(kinds(), std::string(225, '1') + std::string(26, '0'));
    EXPECT_EQ(std::string(file_list::state.entries[250].name.c_str()), "Z:");
    expect_empty_slots_after_count();
}

TEST_F(FileListTest, AnErrorPendingAtTheStartListsTheStartDirectoryThroughTheMask) {
    harness::TempTree tree;
    tree.mkdir("start/PICS.ANS");
    tree.mkdir("start/OTHER");
    tree.write("start/NOTES.TXT", "x");
    tree.write("start/ONE.ANS", "x");
    tree.mkdir("elsewhere/SUB");
    enter(tree.path("start"));
    dos::get_current_directory(services::session::state.start_directory);
    enter(tree.path("elsewhere"));

    dos::set_current_directory("C:\\no such place");
    ASSERT_NE(dos::pending_io_error(), 0);
    file_list::build_file_list();
    // Only directories that match *.ans; every file.
    EXPECT_EQ(listed(), (Names{"PICS.ANS", "NOTES.TXT", "ONE.ANS", "A:", "B:", "C:"}));
    dos::PathText now;
    dos::get_current_directory(now);
    EXPECT_EQ(now.view(), services::session::state.start_directory.view());
}

TEST_F(FileListTest, AFailedChangeToTheStartDirectoryIsTakenByTheBuild) {
    harness::TempTree tree;
    tree.write("here/ONE.ANS", "x");
    enter(tree.path("here"));
    services::session::state.start_directory.assign("C:\\gone\\away");
    services::session::state.file_mask.assign("*.*");
    dos::set_current_directory("Q:");  // no such drive: pending 15
    ASSERT_EQ(dos::pending_io_error(), dos::ERROR_INVALID_DRIVE);
    file_list::build_file_list();
    EXPECT_EQ(dos::pending_io_error(), 0);  // else the probes and the console would act on it
    EXPECT_EQ(listed(), (Names{"..", "ONE.ANS", "A:", "B:", "C:"}));
}

TEST_F(FileListTest, ASearchThatFailsAddsNothingItDidNotDeliver) {
    harness::TempTree tree;
    tree.mkdir("first/SUBDIR");
    tree.write("first/FILE.ANS", "x");
    tree.mkdir("doomed");
    enter(tree.path("first"));
    file_list::build_file_list();  // leaves SUBDIR and FILE.ANS as the searches' last results
    ASSERT_EQ(listed(), (Names{"..", "SUBDIR", "FILE.ANS", "A:", "B:", "C:"}));

    enter(tree.path("doomed"));
    std::filesystem::remove(tree.path("doomed"));
    file_list::build_file_list();
    EXPECT_EQ(listed(), (Names{"A:", "B:", "C:"}));
}

TEST_F(FileListTest, ShiftSlotsUpMovesEverySlotFromIndexAndDropsTheLast) {
    for (int i = 0; i < file_list::FILE_LIST_SLOTS; ++i) {
        file_list::state.entries[i].name.assign(std::to_string(i));
        file_list::state.entries[i].kind = static_cast<std::uint8_t>(i % 5);
    }
    file_list::shift_slots_up(3);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(file_list::state.entries[i].name.view(), std::to_string(i));
    for (int i = 4; i < file_list::FILE_LIST_SLOTS; ++i) {
        ASSERT_EQ(file_list::state.entries[i].name.view(), std::to_string(i - 1)) << i;
        ASSERT_EQ(file_list::state.entries[i].kind, (i - 1) % 5) << i;
    }
}

}  // namespace
