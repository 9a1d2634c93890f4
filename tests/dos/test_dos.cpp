// DOS file services on real temporary trees: names and aliases, searches,
// drives and current directories, what is never listed or opened, error
// codes, raw files, and the listing cache.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/listing.h"
#include "platform/dos/names.h"
#include "platform/dos/state.h"
#include "tests/support/dos_reads.h"
#include "tests/support/harness.h"

namespace dos = platform::dos;
namespace fs = std::filesystem;
using harness::search_all;
using harness::text_of;

namespace {

std::uint16_t open_error(std::string_view name) {
    dos::RawFile file;
    dos::open_raw(file, name, dos::ACCESS_READ);
    if (file.handle >= 0) dos::close_raw(file);
    return dos::take_pending_error();
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::string current_directory() {
    dos::PathText out;
    dos::get_current_directory(out);
    return std::string(out.view());
}

class Dos : public ::testing::Test {
protected:
    void SetUp() override { dos::reset(); }
    void TearDown() override { dos::reset(); }

    // Makes a host directory current on C: by its host path.
    void enter(const fs::path& path) {
        dos::set_current_directory(path.string());
        ASSERT_EQ(dos::take_pending_error(), 0) << path;
    }
    // Drive D: is the tree, so its names start at a drive root we own.
    void map_tree_as_d() {
        ASSERT_TRUE(dos::map_drive('D', tree.root().string()));
        dos::set_current_directory("D:");
        ASSERT_EQ(dos::take_pending_error(), 0);
    }

    harness::TempTree tree;
};

TEST_F(Dos, EveryNameASearchGivesOpensItsOwnHostFile) {
    tree.write("My Picture.ans", "first");
    tree.write("longname1.ans", "second");
    tree.write("longname2.ans", "third");
    tree.write("PIC.ANS", "fourth");
    tree.write("readme", "fifth");
    tree.write("a.b.c", "sixth");
    tree.write("caf\xC3\xA9.ans", "seventh");
    enter(tree.root());
    // Host name order; 8.3 names upper-cased, the others aliased.
    const std::vector<std::string> expected = {"MYPICT~1.ANS", "PIC.ANS",      "AB~1.C", "CAF_~1.ANS",
                                               "LONGNA~1.ANS", "LONGNA~2.ANS", "README"};
    EXPECT_EQ(search_all("*.*", 0), expected);
    EXPECT_EQ(dos::search_status(), dos::ERROR_NO_MORE_FILES);
    const char* contents[] = {"first", "fourth", "sixth", "seventh", "second", "third", "fifth"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(text_of(expected[i]), contents[i]) << expected[i];
        // In any case, and through a path from the drive's root.
        std::string lower = expected[i];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(text_of(lower), contents[i]) << lower;
        EXPECT_EQ(text_of((tree.root() / expected[i]).string()), contents[i]);
    }
    // The host names themselves open too.
    EXPECT_EQ(text_of("My Picture.ans"), "first");
    EXPECT_EQ(text_of("caf\xC3\xA9.ans"), "seventh");
}

TEST_F(Dos, NamesDifferingOnlyInCaseBothGetAliases) {
    tree.write("PIC.ANS", "upper");
    tree.write("pic.ans", "lower");
    tree.write("Pic.Ans", "mixed");
    enter(tree.root());
    EXPECT_EQ(search_all("*.*", 0), (std::vector<std::string>{"PIC~1.ANS", "PIC~2.ANS", "PIC~3.ANS"}));
    EXPECT_EQ(text_of("PIC~1.ANS"), "upper");
    EXPECT_EQ(text_of("PIC~2.ANS"), "mixed");
    EXPECT_EQ(text_of("PIC~3.ANS"), "lower");
    // The exact host names still reach their own files.
    EXPECT_EQ(text_of("pic.ans"), "lower");
    EXPECT_EQ(text_of("PIC.ANS"), "upper");
    // A DOS name that none of them has any more is not found.
    EXPECT_EQ(text_of("pIC.ANS"), "<2>");
}

TEST_F(Dos, AliasesNeverTakeARealShortName) {
    tree.write("LONGNA~1.ANS", "real one");
    tree.write("longna~2.ans", "real two");
    tree.write("longname1.ans", "long");
    tree.write("longname-too.ans", "long too");
    enter(tree.root());
    EXPECT_EQ(search_all("*.*", 0),
              (std::vector<std::string>{"LONGNA~1.ANS", "LONGNA~3.ANS", "LONGNA~4.ANS", "LONGNA~2.ANS"}));
    EXPECT_EQ(text_of("LONGNA~1.ANS"), "real one");
    EXPECT_EQ(text_of("LONGNA~2.ANS"), "real two");
    EXPECT_EQ(text_of("LONGNA~3.ANS"), "long too");
    EXPECT_EQ(text_of("LONGNA~4.ANS"), "long");
}

// Each name a search of the current directory gives, with what opening it
// reads: "NAME=content".
std::vector<std::string> names_and_contents() {
    std::vector<std::string> out;
    for (const auto& name : search_all("*.*", 0)) out.push_back(name + "=" + text_of(name));
    return out;
}

// An alias stays with its host name while other entries come and go, also
// after the directory's listing has left the cache; new names take numbers
// that no entry holds. Every file holds its host name.
TEST_F(Dos, AliasesStayWithTheirNamesWhileOthersComeAndGo) {
    auto add = [&](const std::string& name) { tree.write(name, name); };
    using Names = std::vector<std::string>;
    add("long name one.ans");
    enter(tree.root());
    EXPECT_EQ(names_and_contents(), Names{"LONGNA~1.ANS=long name one.ans"});
    // Sorts before it: a fresh listing would give it ~1.
    add("long name a.ans");
    EXPECT_EQ(names_and_contents(), (Names{"LONGNA~2.ANS=long name a.ans", "LONGNA~1.ANS=long name one.ans"}));
    // Gone: its number is free for the next newcomer, and the other keeps ~2.
    fs::remove(tree.path("long name one.ans"));
    add("long name b.ans");
    EXPECT_EQ(names_and_contents(), (Names{"LONGNA~2.ANS=long name a.ans", "LONGNA~1.ANS=long name b.ans"}));
    // Seventeen other directories listed push this one out of the cache; the
    // aliases outlive it.
    for (int i = 0; i < 17; ++i) search_all(tree.mkdir("other" + std::to_string(i)).string() + "\\*.*", 0);
    const auto& cache = platform::dos::listing::state.cache;
    ASSERT_TRUE(
        std::none_of(cache.begin(), cache.end(), [&](const auto& l) { return l->host_path == tree.root().string(); }));
    add("long name 0.ans");
    EXPECT_EQ(names_and_contents(),
              (Names{"LONGNA~3.ANS=long name 0.ans", "LONGNA~2.ANS=long name a.ans", "LONGNA~1.ANS=long name b.ans"}));
    // A newcomer whose 8.3 name is an alias already given takes it, as its
    // host name would open it anyway; the alias's holder gets a new number.
    add("LONGNA~2.ANS");
    EXPECT_EQ(names_and_contents(), (Names{"LONGNA~2.ANS=LONGNA~2.ANS", "LONGNA~3.ANS=long name 0.ans",
                                           "LONGNA~4.ANS=long name a.ans", "LONGNA~1.ANS=long name b.ans"}));
    // Names in a case clash keep their aliases when a third joins them, or
    // the clash ends; the third gets none of the names taken.
    auto pictures = [] {
        Names out;
        for (auto& n : names_and_contents())
            if (n.rfind("PIC", 0) == 0) out.push_back(n);
        return out;
    };
    add("PIC.ANS");
    add("pic.ans");
    ASSERT_EQ(pictures(), (Names{"PIC~1.ANS=PIC.ANS", "PIC~2.ANS=pic.ans"}));
    add("Pic.Ans");
    EXPECT_EQ(pictures(), (Names{"PIC~1.ANS=PIC.ANS", "PIC~3.ANS=Pic.Ans", "PIC~2.ANS=pic.ans"}));
    fs::remove(tree.path("PIC.ANS"));
    EXPECT_EQ(pictures(), (Names{"PIC~3.ANS=Pic.Ans", "PIC~2.ANS=pic.ans"}));
    // A fresh run numbers them in host name order again.
    dos::reset();
    enter(tree.root());
    EXPECT_EQ(names_and_contents(),
              (Names{"LONGNA~2.ANS=LONGNA~2.ANS", "PIC~1.ANS=Pic.Ans", "LONGNA~1.ANS=long name 0.ans",
                     "LONGNA~3.ANS=long name a.ans", "LONGNA~4.ANS=long name b.ans", "PIC~2.ANS=pic.ans"}));
}

// The DOS path of the current directory, kept to come back to, still leads
// there after a sibling with the same alias basis has appeared before it.
TEST_F(Dos, AKeptDosPathSurvivesANewSibling) {
    tree.write("long directory one/HERE.ANS", "here");
    enter(tree.path("long directory one"));
    std::string kept = current_directory();
    ASSERT_EQ(kept.substr(kept.size() - 9), "\\LONGDI~1");
    tree.mkdir("long directory a");
    tree.write("LONGDI~2/X.ANS", "x");  // and a real 8.3 name too
    enter(tree.root());
    EXPECT_EQ(search_all("*.*", dos::ATTR_DIRECTORY),
              (std::vector<std::string>{".\\", "..\\", "LONGDI~2\\", "LONGDI~3\\", "LONGDI~1\\"}));
    dos::set_current_directory(kept);
    ASSERT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(current_directory(), kept);
    EXPECT_EQ(text_of("HERE.ANS"), "here");
}

TEST_F(Dos, ManyLongNamesWithOneStartStayUniqueAndOpenTheirFiles) {
    constexpr int COUNT = 1200;  // past ~9 and ~99, where the base gets shorter
    for (int i = 0; i < COUNT; ++i) tree.write("picture number " + std::to_string(i) + ".ans", std::to_string(i));
    enter(tree.root());
    auto found = search_all("*.ANS", 0);
    ASSERT_EQ(found.size(), static_cast<std::size_t>(COUNT));
    std::set<std::string> unique(found.begin(), found.end());
    EXPECT_EQ(unique.size(), found.size());
    EXPECT_EQ(found.front(), "PICTUR~1.ANS");
    EXPECT_EQ(found.back(), "PIC~1200.ANS");
    std::set<std::string> contents;
    for (const auto& name : found) {
        EXPECT_LE(name.size(), 12u);
        contents.insert(text_of(name));
    }
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(COUNT));
    EXPECT_EQ(contents.count("<2>"), 0u);
    // Stable while the directory stays as it is.
    EXPECT_EQ(search_all("*.ANS", 0), found);
}

TEST_F(Dos, WildcardsAndAttributeMasks) {
    tree.write("A.ANS", "");
    tree.write("B.ASC", "");
    tree.write("README", "");
    tree.write("PIC1.ANS", "");
    tree.write("pic22.ans", "");
    tree.write(".hidden.ans", "");
    tree.mkdir("SUB");
    tree.mkdir("art.dir");
    tree.mkdir(".git");
    enter(tree.root());
    struct Case {
        const char* pattern;
        std::uint8_t mask;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"*.*", 0x00, {"A.ANS", "B.ASC", "PIC1.ANS", "README", "PIC22.ANS"}},
        {"*.*", 0x01, {"A.ANS", "B.ASC", "PIC1.ANS", "README", "PIC22.ANS"}},
        {"*.*", 0x10, {".\\", "..\\", "A.ANS", "B.ASC", "PIC1.ANS", "README", "SUB\\", "ART.DIR\\", "PIC22.ANS"}},
        {"*.*", 0x02, {"HIDDEN~1.ANS", "A.ANS", "B.ASC", "PIC1.ANS", "README", "PIC22.ANS"}},
        {"*.*",
         0x12,
         {".\\", "..\\", "GIT~1\\", "HIDDEN~1.ANS", "A.ANS", "B.ASC", "PIC1.ANS", "README", "SUB\\", "ART.DIR\\",
          "PIC22.ANS"}},
        {"*.ans", 0x10, {"A.ANS", "PIC1.ANS", "PIC22.ANS"}},
        {"*", 0x10, {".\\", "..\\", "README", "SUB\\"}},
        {"PIC?.ANS", 0x00, {"PIC1.ANS"}},
        {"PIC??.*", 0x00, {"PIC1.ANS", "PIC22.ANS"}},
        {"?.A*", 0x00, {"A.ANS", "B.ASC"}},
        {"*.D*", 0x10, {"ART.DIR\\"}},
        {"..", 0x10, {"..\\"}},
        {"readme", 0x00, {"README"}},
        {"SUB", 0x00, {}},
        {"SUB", 0x10, {"SUB\\"}},
        {"*.XYZ", 0x37, {}},
        // A host name given exactly matches that entry, a dot-file included.
        {".hidden.ans", 0x01, {"HIDDEN~1.ANS"}},
        {"art.dir", 0x10, {"ART.DIR\\"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search_all(c.pattern, c.mask), c.found) << c.pattern << " mask " << int(c.mask);
        EXPECT_EQ(dos::search_status(), dos::ERROR_NO_MORE_FILES) << c.pattern;
    }
    // A search that fails keeps the last result; search_next after the end stays 18.
    dos::search_first("A.ANS", 0);
    ASSERT_EQ(dos::search_status(), 0);
    dos::search_next();
    dos::search_next();
    EXPECT_EQ(dos::search_status(), dos::ERROR_NO_MORE_FILES);
    EXPECT_EQ(dos::search_result().name, "A.ANS");
}

// Runs `probe` as a user without privileges, whom write permissions bind:
// in a child switched to "nobody" when the tests run as root. Returns what
// the probe returned (0 to 255), or -1 when the child could not start.
int as_unprivileged(int (*probe)()) {
    if (geteuid() != 0) return probe();
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        _exit(probe());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// The attribute that a search with `mask` gives LOCKED.ANS in the current
// directory, or 254 when it does not find it.
int locked_attribute(std::uint8_t mask) {
    dos::search_first("*.ANS", mask);
    for (; dos::search_status() == 0; dos::search_next())
        if (dos::search_result().name == "LOCKED.ANS") return dos::search_result().attribute;
    return 254;
}

TEST_F(Dos, FileSearchesGiveSizesAndReadOnlyFilesWhenTheUserCannotWrite) {
    tree.write("SIZE.ANS", std::string(1000, 'x'));
    auto locked = tree.write("LOCKED.ANS", "y");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(tree.root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    enter(tree.root());
    dos::search_first("SIZE.ANS", dos::ATTR_READ_ONLY);
    ASSERT_EQ(dos::search_status(), 0);
    EXPECT_EQ(dos::search_result().size, 1000u);
    EXPECT_EQ(dos::search_result().attribute, 0);
    EXPECT_EQ(as_unprivileged([] { return locked_attribute(dos::ATTR_READ_ONLY); }), dos::ATTR_READ_ONLY);
    EXPECT_EQ(as_unprivileged([] { return locked_attribute(0); }), dos::ATTR_READ_ONLY);
    // A search for directories passes files by unexamined: no size, no read-only bit.
    EXPECT_EQ(as_unprivileged([] { return locked_attribute(dos::ATTR_DIRECTORY); }), 0);
    dos::search_first("SIZE.ANS", dos::ATTR_DIRECTORY);
    ASSERT_EQ(dos::search_status(), 0);
    EXPECT_EQ(dos::search_result().size, 0u);
}

// The browser walks every file of a directory to find its subdirectories:
// that walk must ask the host nothing per file, and a file search asks once
// per file and listing, however often the directory is searched.
TEST_F(Dos, OnlyFileSearchesLookAtFilesAndEachOnlyOncePerListing) {
    constexpr int FILES = 500;
    for (int i = 0; i < FILES; ++i) tree.write("picture " + std::to_string(i) + ".ans", "p");
    tree.mkdir("SUB");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the stamp's clock tick
    enter(tree.root());
    auto& listing = platform::dos::listing::state;
    auto listings_before = listing.listings_made;
    EXPECT_EQ(search_all("*.*", dos::ATTR_DIRECTORY).size(), static_cast<std::size_t>(FILES + 3));
    EXPECT_EQ(listing.files_examined, 0u);
    EXPECT_EQ(search_all("PICTUR~1.ANS", dos::ATTR_READ_ONLY).size(), 1u);
    EXPECT_EQ(listing.files_examined, 1u);
    EXPECT_EQ(search_all("*.*", dos::ATTR_READ_ONLY).size(), static_cast<std::size_t>(FILES));
    EXPECT_EQ(listing.files_examined, static_cast<std::uint64_t>(FILES));
    search_all("*.*", dos::ATTR_READ_ONLY);
    search_all("*.*", 0);
    EXPECT_EQ(listing.files_examined, static_cast<std::uint64_t>(FILES));
    EXPECT_EQ(listing.listings_made, listings_before + 1);
}

// A file removed while a file search runs is not delivered: the search
// looks at each file it delivers.
TEST_F(Dos, AFileGoneDuringAFileSearchIsPassedOver) {
    for (std::uint8_t mask : {std::uint8_t{0x00}, dos::ATTR_READ_ONLY}) {
        tree.write("A.ANS", "a");
        tree.write("B.ANS", "b");
        tree.write("C.ANS", "c");
        enter(tree.root());
        dos::search_first("*.ANS", mask);
        ASSERT_EQ(dos::search_status(), 0);
        ASSERT_EQ(dos::search_result().name, "A.ANS");
        fs::remove(tree.path("B.ANS"));
        std::vector<std::string> rest;
        for (dos::search_next(); dos::search_status() == 0; dos::search_next())
            rest.emplace_back(dos::search_result().name.view());
        EXPECT_EQ(rest, std::vector<std::string>{"C.ANS"}) << "mask " << int(mask);
    }
}

TEST_F(Dos, DotEntriesComeFirstEverywhereButADriveRoot) {
    tree.write("!BANG.ANS", "");
    tree.mkdir("SUB");
    tree.write("SUB/-DASH.ANS", "");
    map_tree_as_d();
    EXPECT_EQ(search_all("*.*", 0x10), (std::vector<std::string>{"!BANG.ANS", "SUB\\"}));
    EXPECT_EQ(search_all("D:\\SUB\\*.*", 0x10), (std::vector<std::string>{".\\", "..\\", "-DASH.ANS"}));
    // ".." at a root fails with 3, and leaves the directory where it was.
    dos::set_current_directory("..");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(current_directory(), "D:\\");
    dos::set_current_directory("SUB");
    dos::set_current_directory("..");
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(current_directory(), "D:\\");
    EXPECT_EQ(search_all("..\\*.*", 0), (std::vector<std::string>{}));
    EXPECT_EQ(dos::search_status(), dos::ERROR_PATH_NOT_FOUND);
    // The host root is C:'s root: no dot entries there either.
    auto root = search_all("C:\\*.*", 0x10);
    ASSERT_FALSE(root.empty());
    EXPECT_NE(root.front(), ".\\");
}

TEST_F(Dos, DrivesAndTheirCurrentDirectories) {
    tree.mkdir("one/two");
    tree.mkdir("Long Dir Name/sub");
    tree.write("one/two/PIC.ANS", "in two");
    // Only C: at first; A:, B: and every unmapped letter are absent.
    const std::uint8_t absent_drives[] = {1, 2, 4, 5, 26, 27};
    for (std::uint8_t drive : absent_drives) EXPECT_EQ(dos::drive_capacity(drive), -1) << int(drive);
    EXPECT_GT(dos::drive_capacity(3), 0);
    EXPECT_EQ(dos::drive_capacity(0), dos::drive_capacity(3));  // 0: the current drive
    struct statvfs info {};
    ASSERT_EQ(statvfs("/", &info), 0);
    double bytes = static_cast<double>(info.f_blocks) * static_cast<double>(info.f_frsize);
    if (bytes > INT32_MAX) {
        EXPECT_EQ(dos::drive_capacity(3), INT32_MAX);
    }
    for (const char* absent : {"A:", "b:", "E:", "Z:\\", "1:"}) {
        dos::set_current_directory(absent);
        EXPECT_EQ(dos::take_pending_error(), dos::ERROR_INVALID_DRIVE) << absent;
        EXPECT_EQ(current_directory(), "C:\\");
    }
    EXPECT_FALSE(dos::map_drive('C', tree.root().string()));
    EXPECT_FALSE(dos::map_drive('B', tree.root().string()));
    EXPECT_FALSE(dos::map_drive('[', tree.root().string()));
    EXPECT_FALSE(dos::map_drive('E', (tree.root() / "missing").string()));
    EXPECT_FALSE(dos::map_drive('E', tree.write("file", "").string()));
    EXPECT_EQ(dos::drive_capacity(5), -1);
    ASSERT_TRUE(dos::map_drive('d', tree.root().string()));
    ASSERT_TRUE(dos::map_drive('Z', (tree.root() / "Long Dir Name").string()));
    EXPECT_GT(dos::drive_capacity(4), 0);
    EXPECT_GT(dos::drive_capacity(26), 0);
    // A file system that reports no size holds a drive all the same.
    ASSERT_TRUE(dos::map_drive('Y', "/proc"));
    EXPECT_GT(dos::drive_capacity(25), 0);

    // Each drive keeps its own current directory.
    enter(tree.root() / "one");
    // By host names: the DOS names of /tmp's entries change as other tests
    // come and go there.
    const auto c_directory = dos::state.drives[dos::DRIVE_C].current;
    dos::set_current_directory("D:ONE\\TWO");  // relative to D:'s current (its root)
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(current_directory(), "D:\\ONE\\TWO");
    dos::set_current_directory("Z:sub");
    EXPECT_EQ(current_directory(), "Z:\\SUB");
    dos::set_current_directory("C:");
    EXPECT_EQ(dos::state.current_drive, dos::DRIVE_C);
    EXPECT_EQ(dos::state.drives[dos::DRIVE_C].current, c_directory);
    dos::set_current_directory("D:");
    EXPECT_EQ(current_directory(), "D:\\ONE\\TWO");
    EXPECT_EQ(text_of("PIC.ANS"), "in two");
    EXPECT_EQ(text_of("C:TWO\\PIC.ANS"), "in two");  // relative to C:'s current
    dos::set_current_directory("D:..");
    EXPECT_EQ(current_directory(), "D:\\ONE");
    dos::set_current_directory("\\LONGDI~1/SUB\\");  // from the root, both separators
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(current_directory(), "D:\\LONGDI~1\\SUB");
    // A failed change leaves the drive's directory as it was.
    dos::set_current_directory("D:\\NOWHERE");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(current_directory(), "D:\\LONGDI~1\\SUB");
    dos::set_current_directory("\\ONE\\TWO\\PIC.ANS");  // a file is no directory
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND);
    // What get_current_directory gives leads back to the same place.
    std::string saved = current_directory();
    dos::set_current_directory("C:\\");
    EXPECT_EQ(current_directory(), "C:\\");
    dos::set_current_directory(saved);
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(current_directory(), saved);
}

TEST_F(Dos, StartsInTheHostWorkingDirectory) {
    // Under an 8.3 name in the temporary directory: the alias of a long one
    // there could change as other tests come and go, and the DOS path
    // given back must lead to the same place when it is typed again.
    std::string base_pattern = (fs::temp_directory_path() / "B8XXXXXX").string();
    ASSERT_NE(mkdtemp(base_pattern.data()), nullptr);
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } base{base_pattern};
    auto here = base.path / "Long Dir Name" / "sub";
    fs::create_directories(here);
    { std::ofstream(here / "HERE.ANS") << "here"; }
    auto previous = fs::current_path();
    fs::current_path(here);
    dos::start_in_host_directory();
    fs::current_path(previous);
    std::string directory = current_directory();
    EXPECT_EQ(directory.rfind("C:\\", 0), 0u) << directory;
    EXPECT_NE(directory.find("\\LONGDI~1\\SUB"), std::string::npos) << directory;
    EXPECT_EQ(text_of("HERE.ANS"), "here");
    dos::set_current_directory("C:\\");
    dos::set_current_directory(directory);
    EXPECT_EQ(text_of("HERE.ANS"), "here");
}

TEST_F(Dos, HostPathsWithSpacesAndDotDotWorkAsTyped) {
    tree.write("My Pics/My Picture.ans", "picture");
    tree.write("other/OTHER.ANS", "other");
    enter(tree.root() / "My Pics");
    std::string absolute = (tree.root() / "My Pics" / "My Picture.ans").string();
    EXPECT_EQ(text_of(absolute), "picture");
    EXPECT_EQ(text_of("../My Pics/My Picture.ans"), "picture");
    EXPECT_EQ(text_of("..\\other\\other.ans"), "other");
    // A search for a host name gives that entry's DOS name.
    dos::search_first(absolute, dos::ATTR_READ_ONLY);
    ASSERT_EQ(dos::search_status(), 0);
    EXPECT_EQ(dos::search_result().name, "MYPICT~1.ANS");
    dos::search_next();
    EXPECT_EQ(dos::search_status(), dos::ERROR_NO_MORE_FILES);
    dos::set_current_directory("../other/");
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(text_of("OTHER.ANS"), "other");
    dos::set_current_directory("./../My Pics");
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(text_of("MYPICT~1.ANS"), "picture");
}

TEST_F(Dos, FifosSocketsDevicesAndBrokenLinksAreNeverListedNorOpened) {
    tree.write("REAL.ANS", "real");
    tree.mkdir("SUB");
    ASSERT_EQ(mkfifo(tree.path("pipe.ans").c_str(), 0644), 0);
    fs::create_symlink(tree.path("nowhere.ans"), tree.path("broken.ans"));
    fs::create_symlink(tree.path("REAL.ANS"), tree.path("link.ans"));
    fs::create_symlink(tree.path("SUB"), tree.path("linkdir"));
    fs::create_symlink(tree.path("pipe.ans"), tree.path("pipelink.ans"));
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string sock_path = tree.path("sock.ans").string();
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    enter(tree.root());
    EXPECT_EQ(search_all("*.*", 0x10),
              (std::vector<std::string>{".\\", "..\\", "REAL.ANS", "SUB\\", "LINK.ANS", "LINKDIR\\"}));
    EXPECT_EQ(text_of("LINK.ANS"), "real");
    dos::set_current_directory("LINKDIR");
    EXPECT_EQ(dos::take_pending_error(), 0);
    dos::set_current_directory("..");
    // Opening must never block: a reader of a FIFO without writer would.
    alarm(20);
    for (const char* name : {"pipe.ans", "pipelink.ans", "sock.ans", "broken.ans", "/dev/null"}) {
        EXPECT_EQ(text_of(name), "<2>") << name;
        for (std::uint8_t access : {dos::ACCESS_READ, dos::ACCESS_WRITE, dos::ACCESS_READ_WRITE}) {
            dos::RawFile file;
            dos::open_raw(file, name, access);
            EXPECT_EQ(file.handle, -1) << name;
            EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_FOUND) << name;
        }
    }
    alarm(0);
    EXPECT_EQ(search_all("pipe.ans", 0), std::vector<std::string>{});
    EXPECT_EQ(search_all("/dev/null", 0), std::vector<std::string>{});
    close(sock);
}

TEST_F(Dos, ErrorCodes) {
    tree.write("FILE.ANS", "x");
    tree.mkdir("SUB");
    enter(tree.root());
    struct Case {
        const char* name;
        std::uint16_t error;
    };
    const Case opens[] = {
        {"NOSUCH.ANS", dos::ERROR_FILE_NOT_FOUND},
        {"SUB\\NOSUCH.ANS", dos::ERROR_FILE_NOT_FOUND},
        {"NODIR\\X.ANS", dos::ERROR_PATH_NOT_FOUND},
        {"FILE.ANS\\X.ANS", dos::ERROR_PATH_NOT_FOUND},
        {"SUB", dos::ERROR_ACCESS_DENIED},
        {"SUB\\", dos::ERROR_FILE_NOT_FOUND},
        {"Q:X.ANS", dos::ERROR_INVALID_DRIVE},
        {"A:\\X.ANS", dos::ERROR_INVALID_DRIVE},
        {"", dos::ERROR_FILE_NOT_FOUND},
        {"*.ANS", dos::ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : opens) {
        EXPECT_EQ(open_error(c.name), c.error) << c.name;
        EXPECT_EQ(text_of(c.name), "<" + std::to_string(c.error) + ">") << c.name;
    }
    // A name with a zero byte in it names nothing, not the name before the zero.
    EXPECT_EQ(open_error(std::string_view("FILE.ANS\0X", 10)), dos::ERROR_FILE_NOT_FOUND);
    const Case searches[] = {
        {"NODIR\\*.*", dos::ERROR_PATH_NOT_FOUND}, {"FILE.ANS\\*.*", dos::ERROR_PATH_NOT_FOUND},
        {"Q:*.*", dos::ERROR_INVALID_DRIVE},       {"*.XYZ", dos::ERROR_NO_MORE_FILES},
        {"SUB\\", dos::ERROR_NO_MORE_FILES},
    };
    dos::RawFile file;
    dos::open_raw(file, "NOSUCH.ANS", dos::ACCESS_READ);
    for (const auto& c : searches) {
        dos::search_first(c.name, 0x10);
        EXPECT_EQ(dos::search_status(), c.error) << c.name;
    }
    // Searches never touch the pending error, and a success never clears it.
    dos::search_first("*.*", 0);
    EXPECT_EQ(dos::search_status(), 0);
    dos::open_raw(file, "FILE.ANS", dos::ACCESS_READ);
    EXPECT_GE(file.handle, 0);
    dos::close_raw(file);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_FOUND);
    // Each failure replaces the code before it.
    dos::set_current_directory("Q:");
    dos::set_current_directory("NODIR");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dos::take_pending_error(), 0);
}

// What an unprivileged user meets in LOCKED/: each check that goes wrong
// sets its bit in the result.
int refusals_seen() {
    int wrong = 0;
    if (text_of("SECRET.ANS") != "<5>") wrong |= 1 << 0;
    if (open_error("SECRET.ANS") != dos::ERROR_ACCESS_DENIED) wrong |= 1 << 1;
    // A read-only file opens for reading, not for writing.
    if (open_error("RDONLY.ANS") != 0) wrong |= 1 << 2;
    dos::RawFile file;
    dos::open_raw(file, "RDONLY.ANS", dos::ACCESS_READ_WRITE);
    if (dos::take_pending_error() != dos::ERROR_ACCESS_DENIED || file.handle != -1) wrong |= 1 << 3;
    dos::search_first("CLOSED\\*.*", 0);
    if (dos::search_status() != dos::ERROR_ACCESS_DENIED) wrong |= 1 << 4;
    if (text_of("CLOSED\\IN.ANS") != "<5>") wrong |= 1 << 5;
    // Entering it is refused: a listing of it would offer no way back.
    std::string before = current_directory();
    dos::set_current_directory("CLOSED");
    if (dos::take_pending_error() != dos::ERROR_PATH_NOT_FOUND) wrong |= 1 << 6;
    if (current_directory() != before) wrong |= 1 << 7;
    return wrong == 0 ? 0 : (wrong & 0x7F) | 0x80;
}

TEST_F(Dos, UnreadableFilesAndDirectoriesAreRefused) {
    auto secret = tree.write("SECRET.ANS", "secret");
    fs::permissions(secret, fs::perms::none);
    auto readonly = tree.write("RDONLY.ANS", std::string(129, 'r'));
    fs::permissions(readonly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto closed = tree.mkdir("CLOSED");
    tree.write("CLOSED/IN.ANS", "in");
    fs::permissions(closed, fs::perms::none);
    fs::permissions(tree.root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    enter(tree.root());
    // As root the checks run in a child switched to "nobody".
    EXPECT_EQ(as_unprivileged(refusals_seen), 0) << "bits of the checks that went wrong (+128)";
}

TEST_F(Dos, TooManyOpenFilesIsFour) {
    tree.write("FILE.ANS", "x");
    enter(tree.root());
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    std::uint16_t error = open_error("FILE.ANS");
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(error, dos::ERROR_TOO_MANY_OPEN_FILES);
}

TEST_F(Dos, RawFiles) {
    std::string bytes(300, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    tree.write("A long raw name.bin", bytes);
    enter(tree.root());
    dos::RawFile file;
    dos::open_raw(file, "ALONGR~1.BIN", dos::ACCESS_READ);
    ASSERT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(dos::raw_size(file), 300u);
    dos::seek_raw(file, 300 - 128);
    std::uint8_t buffer[200] = {};
    EXPECT_EQ(dos::read_raw(file, buffer, 128), 128);
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(std::memcmp(buffer, bytes.data() + 172, 128), 0);
    // Fewer bytes than asked: the count read, and 100 pending.
    dos::seek_raw(file, 250);
    EXPECT_EQ(dos::read_raw(file, buffer, 128), 50);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_READ_PAST_END);
    EXPECT_EQ(buffer[0], 250);
    dos::close_raw(file);
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(file.handle, -1);
    // Every operation on a file that is not open: 103.
    dos::close_raw(file);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
    EXPECT_EQ(dos::raw_size(file), 0u);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
    dos::seek_raw(file, 0);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
    EXPECT_EQ(dos::read_raw(file, buffer, 1), 0);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_FILE_NOT_OPEN);
    // The access asked for is the access given.
    const std::pair<std::uint8_t, int> modes[] = {
        {dos::ACCESS_READ, O_RDONLY}, {dos::ACCESS_WRITE, O_WRONLY}, {dos::ACCESS_READ_WRITE, O_RDWR}};
    for (auto [access, host_mode] : modes) {
        dos::open_raw(file, "ALONGR~1.BIN", access);
        ASSERT_EQ(dos::take_pending_error(), 0);
        EXPECT_EQ(fcntl(file.handle, F_GETFL) & O_ACCMODE, host_mode);
        EXPECT_NE(fcntl(file.handle, F_GETFL) & O_NONBLOCK, 0);  // no read may wait
        dos::close_raw(file);
    }
    dos::open_raw(file, "ALONGR~1.BIN", 3);
    EXPECT_NE(dos::take_pending_error(), 0);
    EXPECT_EQ(file.handle, -1);
    // Opening over an open file closes the old handle rather than leak it.
    auto before = open_descriptors();
    dos::open_raw(file, "ALONGR~1.BIN", dos::ACCESS_READ);
    dos::open_raw(file, "ALONGR~1.BIN", dos::ACCESS_READ);
    EXPECT_EQ(open_descriptors(), before + 1);
    dos::close_raw(file);
    EXPECT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Dos, SplitPath) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"PIC.ANS", "", "PIC", ".ANS"},
        {"ART\\PIC.ANS", "ART\\", "PIC", ".ANS"},
        {"C:\\ART\\PIC.ANS", "C:\\ART\\", "PIC", ".ANS"},
        {"D:PIC.ANS", "D:", "PIC", ".ANS"},
        {"D:", "D:", "", ""},
        {"PICS", "", "PICS", ""},
        {"PICS\\", "PICS\\", "", ""},
        {"*.ans", "", "*", ".ans"},
        {"LONGFILENAME.ANSI", "", "LONGFILE", ".ANS"},
        {"a.b.c", "", "a", ".b.c"},
        {"../pics/", "../pics/", "", ""},
        {"/home/me/art/My Picture.ans", "/home/me/art/", "My Pictu", ".ans"},
        {"..", "", "", ".."},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        dos::PathText directory("junk");
        Bounded<8> name("junk");
        Bounded<4> extension("junk");
        dos::split_path(c.path, directory, name, extension);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
    // The directory part holds whatever the host path needs.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "a rather long directory name/";
    dos::PathText directory;
    Bounded<8> name;
    Bounded<4> extension;
    dos::split_path(deep + "X.ANS", directory, name, extension);
    EXPECT_EQ(directory, deep);
}

TEST_F(Dos, EachHostArgumentIsOneArgument) {
    dos::set_arguments({"My Picture.ans", "second one", ""});
    EXPECT_EQ(dos::argument_count(), 3);
    dos::PathText text;
    dos::argument_text(1, text);
    EXPECT_EQ(text, "My Picture.ans");
    dos::argument_text(2, text);
    EXPECT_EQ(text, "second one");
    const std::uint16_t outside_numbers[] = {0, 4};
    for (std::uint16_t outside : outside_numbers) {
        text.assign("junk");
        dos::argument_text(outside, text);
        EXPECT_EQ(text, "");
    }
    dos::reset();
    EXPECT_EQ(dos::argument_count(), 0);
}

// The browser searches twice and probes seven files per screen; none of that
// may read a large directory again while it is unchanged.
TEST_F(Dos, ListingsAreReadOnceUntilTheDirectoryChanges) {
    for (int i = 0; i < 20; ++i) tree.write("long picture name " + std::to_string(i) + ".ans", "p");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the stamp's clock tick
    enter(tree.root());
    auto& listing = platform::dos::listing::state;
    auto before = listing.listings_made;
    auto names = search_all("*.*", 0x10);
    search_all("*.*", 0x01);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(open_error(names[static_cast<std::size_t>(2 + i)]), 0);
    EXPECT_EQ(listing.listings_made, before + 1);
    tree.write("added.ans", "a");
    EXPECT_EQ(search_all("ADDED.ANS", 0), std::vector<std::string>{"ADDED.ANS"});
    EXPECT_EQ(listing.listings_made, before + 2);
}

// Changes in quick succession must not be hidden by a stamp that the file
// system's clock had not yet moved on from.
TEST_F(Dos, ChangesRightAfterAListingAreSeen) {
    enter(tree.root());
    for (int i = 0; i < 50; ++i) {
        std::string name = "F" + std::to_string(i);
        tree.write(name, "");
        auto found = search_all("*", 0);
        ASSERT_EQ(found.size(), static_cast<std::size_t>(i + 1));
        ASSERT_NE(std::find(found.begin(), found.end(), name), found.end()) << i;
        tree.write("G", "");
        ASSERT_EQ(search_all("G", 0).size(), 1u) << i;
        fs::remove(tree.path("G"));
        ASSERT_EQ(search_all("G", 0).size(), 0u) << i;
    }
}

// In a parent of thousands of entries, the DOS name of an 8.3 directory and
// the resolution of a DOS path through it cost lookups of the name's case
// forms, not a listing of the parent; the parent is listed only when an
// alias is needed, and the answers are those a listing gives.
TEST_F(Dos, ResolvingAPathListsAParentOnlyWhenItsAliasesAreNeeded) {
    for (int i = 0; i < 2000; ++i) tree.write("BIG/F" + std::to_string(i) + ".ANS", "");
    const std::string big = tree.path("BIG").string();
    struct stat big_st {};
    ASSERT_EQ(stat(big.c_str(), &big_st), 0);
    if (big_st.st_size <= 16384) GTEST_SKIP() << "directory sizes here do not grow with entries";
    struct Case {
        const char* what;
        const char* entered;             // host name of the directory made current
        std::vector<const char*> twins;  // directories beside it
        std::vector<const char*> files;
        bool fifo;             // a FIFO named as the entered one upper-cased
        const char* dos_name;  // its DOS name; "~" for any alias
        bool listed;
    } cases[] = {
        {"alone", "art", {}, {}, false, "ART", false},
        {"a case twin", "art", {"Art"}, {}, false, "~", true},
        {"a file as a case twin", "art", {}, {"ART"}, false, "~", true},
        {"a FIFO is no twin: it is never listed", "art", {}, {}, true, "ART", false},
        {"a long name has an alias", "Long Art Folder", {}, {}, false, "LONGAR~1", true},
        {"a name with no letters", "1996", {}, {}, false, "1996", false},
    };
    auto listed = [&] {
        for (const auto& l : platform::dos::listing::state.cache)
            if (l->host_path == big) return true;
        return false;
    };
    for (const Case& c : cases) {
        fs::create_directory(tree.path(std::string("BIG/") + c.entered));
        for (const char* t : c.twins) fs::create_directory(tree.path(std::string("BIG/") + t));
        for (const char* f : c.files) tree.write(std::string("BIG/") + f, "");
        std::string fifo = big + "/" + platform::dos::names::upper_ascii(c.entered);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        }
        dos::reset();
        dos::set_current_directory("C:" + big + "/" + c.entered);
        ASSERT_EQ(dos::take_pending_error(), 0) << c.what;
        std::string here = current_directory();
        std::string parent = here.substr(0, here.rfind('\\'));
        std::string name = here.substr(parent.size() + 1);
        if (std::string(c.dos_name) == "~")
            EXPECT_NE(name.find('~'), std::string::npos) << c.what << ": " << here;
        else
            EXPECT_EQ(name, c.dos_name) << c.what;
        EXPECT_EQ(listed(), c.listed) << c.what;
        // The DOS path leads back, and a name that is not there is refused.
        dos::set_current_directory("C:\\");
        dos::set_current_directory(here);
        EXPECT_EQ(dos::take_pending_error(), 0) << c.what << ": " << here;
        EXPECT_EQ(current_directory(), here) << c.what;
        dos::set_current_directory(parent + "\\NOPE");
        EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND) << c.what;
        EXPECT_EQ(listed(), c.listed) << c.what;
        // What a listing says agrees.
        auto entries = search_all(parent + "\\*.*", dos::ATTR_DIRECTORY);
        EXPECT_NE(std::find(entries.begin(), entries.end(), name + "\\"), entries.end()) << c.what;

        fs::remove(tree.path(std::string("BIG/") + c.entered));
        for (const char* t : c.twins) fs::remove(tree.path(std::string("BIG/") + t));
        for (const char* f : c.files) fs::remove(tree.path(std::string("BIG/") + f));
        if (c.fifo) fs::remove(fifo);
    }
}

// A listing is in byte order of the host names, whatever they share:
// long common starts, names that are the start of others, bytes above 7Fh.
TEST_F(Dos, ListingsAreInByteOrderOfHostNames) {
    std::set<std::string> made = {"A long picture name 1.ans",
                                  "A long picture name 10.ans",
                                  "A long picture name 2.ans",
                                  "A long picture",
                                  "A long picture name",
                                  "A long picture name 1",
                                  "ab",
                                  "AB",
                                  "ab.ans",
                                  "abcdefgh",
                                  "abcdefghi",
                                  "abcdefgh.x",
                                  "abcdefgh\xC3\xA9",
                                  "\xC3\xA9t\xC3\xA9",
                                  "~tilde",
                                  "z"};
    // Runs long enough for the sort's radix passes, at the start and deeper.
    for (int i = 0; i < 300; ++i) made.insert("A long picture name " + std::to_string(i * 7919 % 1000) + ".ans");
    for (int i = 0; i < 300; ++i) made.insert(std::string(1, static_cast<char>(0x80 + i % 100)) + std::to_string(i));
    std::mt19937 random(8);
    while (made.size() < 1000) {
        std::string name(1 + random() % 24, 'a');
        for (char& c : name) c = "ab"[random() % 2];
        made.insert(name);
    }
    for (const auto& name : made) tree.write(name, "");
    int error = 0;
    auto listing = platform::dos::listing::list(tree.root().string(), error);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> listed;
    for (const auto& e : listing->entries) listed.emplace_back(platform::dos::listing::host_name(*listing, e));
    EXPECT_EQ(listed, std::vector<std::string>(made.begin(), made.end()));
    for (const auto& name : made) EXPECT_NE(platform::dos::listing::find_host_name(*listing, name), nullptr) << name;
}

}  // namespace
