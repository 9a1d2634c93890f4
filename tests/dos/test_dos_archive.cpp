// Archives as folders, through the DOS file services: archives made in the
// test of every method and several formats, member names that try to leave
// the archive, nested archives, damaged and encrypted ones, bombs, and the
// index read once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/archive.h"
#include "platform/dos/dos.h"
#include "tests/support/archives.h"
#include "tests/support/dos_reads.h"
#include "tests/support/harness.h"

namespace dos = platform::dos;
namespace archive = platform::dos::archive;
namespace pack = platform::dos::pack;
namespace fs = std::filesystem;
using harness::Member;
using harness::search_all;
using harness::text_of;
using harness::write_archive;
using harness::write_zip;
using Names = std::vector<std::string>;

namespace {

// The last 128 bytes as the SAUCE probe reads them: opened for reading and
// writing, sized, positioned, read.
std::string tail_of(std::string_view name) {
    dos::RawFile file;
    dos::open_raw(file, name, dos::ACCESS_READ_WRITE);
    if (auto error = dos::take_pending_error(); error != 0) return "<" + std::to_string(error) + ">";
    std::uint32_t size = dos::raw_size(file);
    std::string out(128, '\0');
    if (size >= 128) {
        dos::seek_raw(file, size - 128);
        dos::read_raw(file, reinterpret_cast<std::uint8_t*>(out.data()), 128);
    }
    dos::close_raw(file);
    if (auto error = dos::take_pending_error(); error != 0) return "<" + std::to_string(error) + ">";
    return out;
}

// A picture of some kilobytes, so that every compressor has work to do.
std::string picture(const std::string& title) {
    std::string out;
    for (int row = 0; row < 60; ++row) out += "\x1b[1;3" + std::to_string(row % 8) + "m" + title + " row\r\n";
    return out + "\x1a" + harness::sauce_record(title, "Tester");
}

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DosArchive : public ::testing::Test {
protected:
    void SetUp() override {
        dos::reset();
        ASSERT_TRUE(dos::map_drive('D', tree.root().string()));
    }
    void TearDown() override { dos::reset(); }
    harness::TempTree tree;
};

TEST_F(DosArchive, MembersOfEveryMethodAndFormatReadBackExactly) {
    const std::string pic = picture("Method");
    tree.write("src/PIC.ANS", pic);
    tree.write("src/sub/DEEP.ANS", pic + "deep");
    write_zip(tree.path("STORED.ZIP"), {{"PIC.ANS", pic, false, true}, {"sub/DEEP.ANS", pic + "deep", false, true}});
    write_zip(tree.path("DEFLATE.ZIP"), {{"PIC.ANS", pic}, {"sub/DEEP.ANS", pic + "deep"}});
    ASSERT_TRUE(harness::zip_with_7z(tree.path("BZIP2.ZIP"), tree.path("src"), {"PIC.ANS", "sub"}, "BZip2"));
    ASSERT_TRUE(harness::zip_with_7z(tree.path("LZMA.ZIP"), tree.path("src"), {"PIC.ANS", "sub"}, "LZMA"));
    // The methods asked for are the methods used (ZIP method 12 bzip2, 14 LZMA).
    for (auto [name, method] : {std::pair{"BZIP2.ZIP", 12}, {"LZMA.ZIP", 14}, {"DEFLATE.ZIP", 8}, {"STORED.ZIP", 0}}) {
        std::string bytes = read_host_file(tree.path(name));
        auto at = bytes.find("PK\x01\x02");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_EQ(bytes[at + 10], method) << name;
    }
    write_archive(tree.path("SEVEN.7Z"), "7zip", "none", {{"PIC.ANS", pic}, {"sub/DEEP.ANS", pic + "deep"}});
    write_archive(tree.path("TAPE.TGZ"), "ustar", "gzip", {{"PIC.ANS", pic}, {"sub/DEEP.ANS", pic + "deep"}});
    write_archive(tree.path("TAPE.TAR"), "pax", "none", {{"PIC.ANS", pic}, {"sub/DEEP.ANS", pic + "deep"}});
    EXPECT_EQ(search_all("D:\\*.*"), (Names{"BZIP2.ZIP\\", "DEFLATE.ZIP\\", "LZMA.ZIP\\", "SEVEN.7Z\\", "STORED.ZIP\\",
                                            "TAPE.TAR\\", "TAPE.TGZ\\", "SRC\\"}));
    for (std::string pack :
         {"STORED.ZIP", "DEFLATE.ZIP", "BZIP2.ZIP", "LZMA.ZIP", "SEVEN.7Z", "TAPE.TGZ", "TAPE.TAR"}) {
        SCOPED_TRACE(pack);
        std::string top = "D:\\" + pack + "\\";
        EXPECT_EQ(search_all(top + "*.*"), (Names{".\\", "..\\", "PIC.ANS", "SUB\\"}));
        EXPECT_EQ(search_all(top + "*.ANS", 0), (Names{"PIC.ANS"}));
        EXPECT_EQ(dos::search_result().size, pic.size());
        EXPECT_EQ(text_of(top + "PIC.ANS"), pic.substr(0, pic.find('\x1a')));
        EXPECT_EQ(tail_of(top + "pic.ans"), harness::sauce_record("Method", "Tester"));
        EXPECT_EQ(tail_of(top + "SUB\\DEEP.ANS"), (pic + "deep").substr(pic.size() + 4 - 128));
        // A folder inside is entered and left as a directory is.
        dos::set_current_directory(top + "SUB");
        ASSERT_EQ(dos::take_pending_error(), 0);
        EXPECT_EQ(search_all("*.*"), (Names{".\\", "..\\", "DEEP.ANS"}));
        dos::set_current_directory("..\\..");
        ASSERT_EQ(dos::take_pending_error(), 0);
        dos::PathText current;
        dos::get_current_directory(current);
        EXPECT_EQ(current.view(), "D:\\");
    }
    // The archive itself is a directory: it does not open as a file.
    EXPECT_EQ(text_of("D:\\DEFLATE.ZIP"), "<5>");
}

TEST_F(DosArchive, MemberNamesStayInsideTheArchiveAndAreAliasedLikeHostNames) {
    tree.write("x.ans", "the host file outside");
    write_zip(tree.path("names.zip"), {{"../../x.ans", "climbed"},
                                       {"/abs.ans", "absolute"},
                                       {"C:\\drive.ans", "drive"},
                                       {"./sub/../sub2/./dot.ans", "dots"},
                                       {"ctl\x01\x1b.ans", "control"},
                                       {"bad\xff\xfe.ans", "not utf-8"},
                                       {"dup.ans", "first"},
                                       {"dup.ans", "second"},
                                       {"Long Picture Name.ans", "long"},
                                       {"..", "nothing but dots"},
                                       {"link.ans", "", false, false, 0, "../../x.ans"}});
    std::string top = "D:\\NAMES.ZIP\\";
    EXPECT_EQ(search_all(top + "*.*"), (Names{".\\", "..\\", "LONGPI~1.ANS", "ABS.ANS", "BAD__~1.ANS", "CTL__~1.ANS",
                                              "DRIVE.ANS", "DUP.ANS", "DUP~1.ANS", "SUB2\\", "X.ANS"}));
    EXPECT_EQ(text_of(top + "X.ANS"), "climbed");
    EXPECT_EQ(text_of(top + "LINK.ANS"), "<2>");  // links are not followed, nor listed
    EXPECT_EQ(text_of("D:\\X.ANS"), "the host file outside");
    EXPECT_EQ(read_host_file(tree.path("x.ans")), "the host file outside");
    EXPECT_EQ(text_of(top + "ABS.ANS"), "absolute");
    EXPECT_EQ(text_of(top + "DRIVE.ANS"), "drive");
    EXPECT_EQ(text_of(top + "SUB2\\DOT.ANS"), "dots");
    EXPECT_EQ(text_of(top + "CTL__~1.ANS"), "control");
    EXPECT_EQ(text_of(top + "BAD__~1.ANS"), "not utf-8");
    EXPECT_EQ(text_of(top + "DUP.ANS"), "first");
    EXPECT_EQ(text_of(top + "DUP~1.ANS"), "second");
    // Long names open by their alias and by the name itself.
    EXPECT_EQ(text_of(top + "LONGPI~1.ANS"), "long");
    EXPECT_EQ(text_of(top + "Long Picture Name.ans"), "long");
    EXPECT_EQ(text_of((tree.root() / "names.zip" / "Long Picture Name.ans").string()), "long");
    // Names longer than a host's, in a tree deeper than a host path can be.
    std::string deep;
    for (char c = 'a'; c <= 'r'; ++c) deep += std::string(300, c) + "/";
    write_zip(tree.path("deep.zip"), {{deep + "pic.ans", "deep down"}});
    std::string dos_path = "D:\\DEEP.ZIP";
    for (char c = 'A'; c <= 'R'; ++c) dos_path += "\\" + std::string(6, c) + "~1";
    EXPECT_EQ(text_of(dos_path + "\\PIC.ANS"), "deep down");
    dos::set_current_directory(dos_path);
    ASSERT_EQ(dos::take_pending_error(), 0);
    EXPECT_EQ(search_all("*.*"), (Names{".\\", "..\\", "PIC.ANS"}));
}

TEST_F(DosArchive, PathsThroughANameAMemberHasLeadIntoOneFolder) {
    // The folder ART cannot have the member's name: it is listed under
    // another, and every path through ART/ still leads into it.
    write_zip(tree.path("clash.zip"), {{"ART", "a file"}, {"ART/ONE.ANS", "one"}, {"art/../ART/TWO.ANS", "two"}});
    Names top = search_all("D:\\CLASH.ZIP\\*.*");
    ASSERT_EQ(top.size(), 4u);
    std::string folder = top[2] == "ART" ? top[3] : top[2];
    ASSERT_EQ(folder.back(), '\\');
    EXPECT_EQ(search_all("D:\\CLASH.ZIP\\" + folder + "*.*"), (Names{".\\", "..\\", "ONE.ANS", "TWO.ANS"}));
    EXPECT_EQ(text_of("D:\\CLASH.ZIP\\" + folder + "TWO.ANS"), "two");
    EXPECT_EQ(text_of("D:\\CLASH.ZIP\\ART"), "a file");
}

// A ZIP of `count` empty stored members, all named `name`, written byte by
// byte (libarchive's writer takes long for so many under the sanitizers).
std::string zip_of_twins(const std::string& name, int count) {
    auto put = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    std::string local, central;
    for (int k = 0; k < count; ++k) {
        std::uint64_t offset = local.size();
        put(local, 0x04034b50, 4);
        put(local, 10, 2);
        local.append(2 + 2 + 4 + 4 + 4 + 4, '\0');  // flags, method, time, CRC, sizes
        put(local, name.size(), 2);
        put(local, 0, 2);
        local += name;
        put(central, 0x02014b50, 4);
        put(central, 10, 2);
        put(central, 10, 2);
        central.append(2 + 2 + 4 + 4 + 4 + 4, '\0');
        put(central, name.size(), 2);
        central.append(2 + 2 + 2 + 2 + 4, '\0');  // extra, comment, disk, attributes
        put(central, offset, 4);
        central += name;
    }
    std::string out = local + central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint64_t>(count), 2);
    put(out, static_cast<std::uint64_t>(count), 2);
    put(out, central.size(), 4);
    put(out, local.size(), 4);
    put(out, 0, 2);
    return out;
}

TEST_F(DosArchive, ThousandsOfMembersOfOneNameEachGetTheirOwn) {
    // Each twin's name is found in a step, not by trying every number
    // taken before it (which kept an archive of this size for minutes).
    constexpr int TWINS = 20000;
    tree.write("twins.zip", zip_of_twins("dup.ans", TWINS));
    Names found = search_all("D:\\TWINS.ZIP\\*.*");
    ASSERT_EQ(found.size(), TWINS + 2u);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size());
    EXPECT_EQ(text_of("D:\\TWINS.ZIP\\DUP.ANS"), "");
    EXPECT_EQ(text_of("D:\\TWINS.ZIP\\dup.ans (20000)"), "");
    EXPECT_EQ(text_of("D:\\TWINS.ZIP\\dup.ans (20001)"), "<2>");
}

TEST_F(DosArchive, AMemberPastADamagedHeaderReadsTheSameWhateverWasReadBefore) {
    // PIC.ANS is named otherwise in the central directory, so it is read by
    // a pass over the local headers; the header after it is damaged; the
    // LZMA member after that reads from its own header. Read on from
    // PIC.ANS the pass stopped at the damage and refused it.
    const std::string hex =
        "504b03040a0000000000a250965dc59c97271e0000001e000000070000005049432e414e531b5b313b33316d5245440d0a1b"
        "5b303b34346d424c554520524f570d0a1a504bf6f6801100000000a250965d00000000000000000000000004000000737562"
        "2f504b03043f0002000e00a250965d9e314c4f1b000000780000000c0000007375622f444545502e414e531a0205005d0010"
        "00000032196ce00d02164d57cbd0fffffc22f000504b01023f030a0000000000a250965dc59c97271e0000001e0000000700"
        "24000000000000002080a481000000005049432e414e646f73200000000000010018006bbf92e9fb91dd0100000000000000"
        "000000000000000000504b01023f03140000000000a250965d000000000000000000000000040024000000000000001080ed"
        "41430000007375622f0a00200000000000010018006bbf92e9fb91dd0100000000000000000000000000000000504b01023f"
        "033f0002000e00a250965d9e314c4f1b000000780000000c0024000000000000002080a481650000007375622f444545502e"
        "414e530a00200000000000010018006bbf92e9fb91dd0100000000000000000000000000000000504b050600000000030003"
        "000d010000aa0000000000";
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    tree.write("damaged.zip", bytes);
    EXPECT_EQ(text_of("D:\\DAMAGED.ZIP\\SUB\\DEEP.ANS").size(), 120u);
    std::string deep = text_of("D:\\DAMAGED.ZIP\\SUB\\DEEP.ANS");
    archive::reset();
    dos::reset();
    ASSERT_TRUE(dos::map_drive('D', tree.root().string()));
    EXPECT_EQ(text_of("D:\\DAMAGED.ZIP\\PIC.AND").substr(0, 10), "\x1b[1;31mRED");
    EXPECT_EQ(text_of("D:\\DAMAGED.ZIP\\SUB\\DEEP.ANS"), deep);
}

TEST_F(DosArchive, NestedArchivesAreFoldersAFewLevelsDeep) {
    // L1 holds L2, which holds L3, and so on; every level has its picture.
    std::string inner;
    for (int level = archive::NESTING_MAX + 1; level >= 1; --level) {
        std::vector<Member> members{{"PIC" + std::to_string(level) + ".ANS", "level " + std::to_string(level)}};
        if (!inner.empty()) members.push_back({"L" + std::to_string(level + 1) + ".ZIP", inner});
        fs::path path = tree.path("L" + std::to_string(level) + ".ZIP");
        write_zip(path, members);
        inner = read_host_file(path);
        if (level != 1) fs::remove(path);
    }
    std::string path = "D:\\L1.ZIP\\";
    for (int level = 1; level <= archive::NESTING_MAX; ++level) {
        SCOPED_TRACE(level);
        std::string next = "L" + std::to_string(level + 1) + ".ZIP";
        std::string pic = "PIC" + std::to_string(level) + ".ANS";
        // The last level's archive is deeper than archives are opened: a file.
        Names want{".\\", "..\\", next + (level < archive::NESTING_MAX ? "\\" : ""), pic};
        EXPECT_EQ(search_all(path + "*.*"), want);
        EXPECT_EQ(text_of(path + pic), "level " + std::to_string(level));
        path += next + "\\";
    }
    std::string deepest = path.substr(0, path.size() - 1);
    EXPECT_EQ(tail_of(deepest).size(), 128u);  // its bytes, as a plain file
    dos::set_current_directory(deepest);
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND);
}

TEST_F(DosArchive, DamagedArchivesListWhatTheyCanAndUnreadableMembersAreRefused) {
    tree.write("GARBAGE.ZIP", std::string(5000, '\x55'));
    tree.write("EMPTY.ZIP", "");
    // Three stored members; the copy is cut in the middle of the third.
    write_zip(tree.path("WHOLE.ZIP"), {{"ONE.ANS", std::string(3000, '1'), false, true},
                                       {"TWO.ANS", std::string(3000, '2'), false, true},
                                       {"THREE.ANS", std::string(3000, '3'), false, true}});
    std::string whole = read_host_file(tree.path("WHOLE.ZIP"));
    tree.write("CUT.ZIP", whole.substr(0, 7500));
    // An unknown method: the method fields of a stored member changed to 6.
    std::string odd = whole;
    for (std::size_t at = 0; (at = odd.find("PK\x03\x04", at)) != std::string::npos; at += 4) odd[at + 8] = 6;
    for (std::size_t at = 0; (at = odd.find("PK\x01\x02", at)) != std::string::npos; at += 4) odd[at + 10] = 6;
    tree.write("METHOD.ZIP", odd);
    // A byte of a member's data changed: its CRC no longer matches.
    std::string flipped = whole;
    flipped[flipped.find("2222") + 100] = 'X';
    tree.write("FLIPPED.ZIP", flipped);
    tree.write("locked/LOCKED.ANS", picture("Locked"));
    tree.write("locked/OPEN.ANS", "readable");
    ASSERT_TRUE(
        harness::zip_with_7z(tree.path("LOCKED.ZIP"), tree.path("locked"), {"LOCKED.ANS"}, "Deflate", "-psecret"));
    ASSERT_TRUE(harness::zip_with_7z(tree.path("LOCKED.ZIP"), tree.path("locked"), {"OPEN.ANS"}, "Deflate"));

    for (std::string pack : {"GARBAGE.ZIP", "EMPTY.ZIP"}) {
        dos::set_current_directory("D:\\" + pack);
        EXPECT_EQ(dos::take_pending_error(), 0) << pack;
        EXPECT_EQ(search_all("*.*"), (Names{".\\", "..\\"})) << pack;
    }
    // The central directory is gone: the members before the cut are found
    // and read; the one cut short is listed but cannot be read.
    EXPECT_EQ(search_all("D:\\CUT.ZIP\\*.*"), (Names{".\\", "..\\", "ONE.ANS", "THREE.ANS", "TWO.ANS"}));
    EXPECT_EQ(text_of("D:\\CUT.ZIP\\ONE.ANS"), std::string(3000, '1'));
    EXPECT_EQ(text_of("D:\\CUT.ZIP\\TWO.ANS"), std::string(3000, '2'));
    EXPECT_EQ(text_of("D:\\CUT.ZIP\\THREE.ANS"), "<5>");

    EXPECT_EQ(text_of("D:\\FLIPPED.ZIP\\TWO.ANS"), "<5>");
    EXPECT_EQ(text_of("D:\\FLIPPED.ZIP\\THREE.ANS"), std::string(3000, '3'));

    EXPECT_EQ(search_all("D:\\METHOD.ZIP\\*.*"), (Names{".\\", "..\\", "ONE.ANS", "THREE.ANS", "TWO.ANS"}));
    EXPECT_EQ(text_of("D:\\METHOD.ZIP\\ONE.ANS"), "<5>");
    EXPECT_EQ(tail_of("D:\\METHOD.ZIP\\TWO.ANS"), "<5>");

    EXPECT_EQ(search_all("D:\\LOCKED.ZIP\\*.*"), (Names{".\\", "..\\", "LOCKED.ANS", "OPEN.ANS"}));
    EXPECT_EQ(text_of("D:\\LOCKED.ZIP\\LOCKED.ANS"), "<5>");
    EXPECT_EQ(tail_of("D:\\LOCKED.ZIP\\LOCKED.ANS"), "<5>");
    EXPECT_EQ(text_of("D:\\LOCKED.ZIP\\OPEN.ANS"), "readable");
    EXPECT_EQ(text_of("D:\\LOCKED.ZIP\\MISSING.ANS"), "<2>");
    EXPECT_EQ(dos::take_pending_error(), 0);
}

TEST_F(DosArchive, AMemberThatInflatesPastTheBoundIsRefused) {
    const auto bound = static_cast<std::size_t>(archive::MEMBER_SIZE_MAX);
    write_zip(tree.path("BOMB.ZIP"), {{"BOMB.ANS", "", false, false, bound + 1},
                                      {"EDGE.ANS", std::string(bound - 128, '\0') + std::string(128, 'e')},
                                      {"AFTER.ANS", "after the bomb"}});
    EXPECT_LT(fs::file_size(tree.path("BOMB.ZIP")), 1u << 20);
    EXPECT_EQ(tail_of("D:\\BOMB.ZIP\\BOMB.ANS"), "<5>");
    EXPECT_EQ(tail_of("D:\\BOMB.ZIP\\EDGE.ANS"), std::string(128, 'e'));
    EXPECT_EQ(text_of("D:\\BOMB.ZIP\\AFTER.ANS"), "after the bomb");
}

TEST_F(DosArchive, ACompressedStreamIsListedNoFurtherThanTheBound) {
    // In a .tar.gz the members lie one after another in one stream: the one
    // after a huge member is reached only by inflating it all.
    write_archive(tree.path("BOMB.TGZ"), "ustar", "gzip",
                  {{"FIRST.ANS", "first"},
                   {"HUGE.ANS", "", false, false, archive::SCAN_BYTES_MAX + (16u << 20)},
                   {"LAST.ANS", "last"}});
    EXPECT_EQ(search_all("D:\\BOMB.TGZ\\*.*"), (Names{".\\", "..\\", "FIRST.ANS", "HUGE.ANS"}));
    EXPECT_EQ(text_of("D:\\BOMB.TGZ\\FIRST.ANS"), "first");
    EXPECT_EQ(text_of("D:\\BOMB.TGZ\\HUGE.ANS"), "<5>");
}

TEST_F(DosArchive, TheIndexIsReadOnceAndAgainWhenTheArchiveChanges) {
    write_zip(tree.path("PACK.ZIP"), {{"A.ANS", "a"}, {"sub/B.ANS", "b"}});
    EXPECT_EQ(search_all("D:\\PACK.ZIP\\*.*"), (Names{".\\", "..\\", "A.ANS", "SUB\\"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(text_of("D:\\PACK.ZIP\\A.ANS"), "a");
        EXPECT_EQ(text_of("D:\\PACK.ZIP\\SUB\\B.ANS"), "b");
        EXPECT_EQ(search_all("D:\\PACK.ZIP\\SUB\\*.*").size(), 3u);
    }
    EXPECT_EQ(archive::counters().indexes_read, 1u);
    EXPECT_EQ(archive::counters().members_read, 2u);  // kept in memory after the first open
    // Replaced by another archive of another size: read again.
    write_zip(tree.path("PACK.ZIP"), {{"A.ANS", "a changed"}, {"C.ANS", "c"}});
    EXPECT_EQ(search_all("D:\\PACK.ZIP\\*.*"), (Names{".\\", "..\\", "A.ANS", "C.ANS"}));
    EXPECT_EQ(text_of("D:\\PACK.ZIP\\A.ANS"), "a changed");
    EXPECT_EQ(archive::counters().indexes_read, 2u);
    // Gone: the folder goes with it.
    fs::remove(tree.path("PACK.ZIP"));
    EXPECT_EQ(text_of("D:\\PACK.ZIP\\A.ANS"), "<3>");
    dos::set_current_directory("D:\\PACK.ZIP");
    EXPECT_EQ(dos::take_pending_error(), dos::ERROR_PATH_NOT_FOUND);
}

TEST_F(DosArchive, AnArchiveNamedAsTheArgumentIsAFolderToBrowse) {
    write_zip(tree.path("My Pack.zip"), {{"A.ANS", "a"}, {"INNER.ZIP", ""}});
    tree.write("PIC.ANS", "picture");
    tree.mkdir("PICS");
    dos::set_arguments({"D:\\MYPACK~1.ZIP", (tree.root() / "My Pack.zip").string(), "D:\\MYPACK~1.ZIP\\", "D:\\PIC.ANS",
                        "D:\\PICS", "D:\\MYPACK~1.ZIP\\INNER.ZIP"});
    const char* want[] = {"D:\\MYPACK~1.ZIP\\", nullptr,    "D:\\MYPACK~1.ZIP\\",
                          "D:\\PIC.ANS",        "D:\\PICS", "D:\\MYPACK~1.ZIP\\INNER.ZIP\\"};
    for (std::uint16_t n = 1; n <= 6; ++n) {
        dos::PathText text;
        dos::argument_text(n, text);
        std::string expected = want[n - 1] != nullptr ? want[n - 1] : (tree.root() / "My Pack.zip").string() + "/";
        EXPECT_EQ(text.view(), expected) << n;
    }
}

// ---- Damaged, hostile and huge packs ----

// A file's whole bytes through the raw file services, or "<N>" for error N.
std::string bytes_of(std::string_view name) {
    dos::RawFile file;
    dos::open_raw(file, name, dos::ACCESS_READ);
    if (auto error = dos::take_pending_error(); error != 0) return "<" + std::to_string(error) + ">";
    std::string out(dos::raw_size(file), '\0');
    dos::read_raw(file, reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::uint16_t>(out.size()));
    dos::close_raw(file);
    dos::take_pending_error();
    return out;
}

fs::path fixture(const std::string& name) { return fs::path(B800_SOURCE_DIR) / "tests/dos/packs" / name; }

TEST_F(DosArchive, AMemberOfADamagedPackOpensOneWayWhateverWasOpenedBefore) {
    // Local names that differ from the central directory's, a size that
    // differs between the two: each member opens as it does alone, read
    // first or after every other member, so a title shows or not by the
    // pack alone, not by the order of its names.
    for (std::string pack : {"member-opens-two-ways.zip", "order1.zip", "order2.zip"}) {
        SCOPED_TRACE(pack);
        fs::copy_file(fixture(pack), tree.path("PACK.ZIP"), fs::copy_options::overwrite_existing);
        Names found = search_all("D:\\PACK.ZIP\\*.*", 0);
        ASSERT_FALSE(found.empty());
        std::vector<std::string> alone;
        for (const std::string& name : found) {
            archive::reset();
            alone.push_back(bytes_of("D:\\PACK.ZIP\\" + name));
        }
        archive::reset();
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(bytes_of("D:\\PACK.ZIP\\" + found[i]), alone[i]) << found[i];
        archive::reset();
        for (std::size_t i = found.size(); i-- > 0;)
            EXPECT_EQ(bytes_of("D:\\PACK.ZIP\\" + found[i]), alone[i]) << found[i];
    }
    // The two orders of one damaged pack give its member B.ANS one way.
    fs::copy_file(fixture("order1.zip"), tree.path("ORDER1.ZIP"));
    fs::copy_file(fixture("order2.zip"), tree.path("ORDER2.ZIP"));
    EXPECT_NE(text_of("D:\\ORDER1.ZIP\\A.ANS").substr(0, 1), "<");
    std::string first = tail_of("D:\\ORDER1.ZIP\\B.ANS");
    std::string second = tail_of("D:\\ORDER2.ZIP\\B.ANS");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.substr(0, 7), "SAUCE00");
}

TEST_F(DosArchive, MemberPathsPastTheBoundsAreNotListed) {
    // A GNU long name of 1 MB and 500,000 components, in 1,183 bytes: passed
    // over as it is split, not made into 500,000 folders.
    fs::copy_file(fixture("gnu1m.tar.gz"), tree.path("GNU1M.TGZ"));
    EXPECT_EQ(search_all("D:\\GNU1M.TGZ\\*.*"), (Names{".\\", "..\\", "OK.ANS"}));
    EXPECT_EQ(archive::counters().indexes_read, 1u);
    // At the bounds and just past them, in length and in depth.
    std::string deepest, too_deep;
    for (std::size_t i = 1; i < pack::PATH_DEPTH_MAX; ++i) deepest += "d/";
    too_deep = deepest + "d/";
    std::string longest;
    while (longest.size() + 200 < pack::PATH_BYTES_MAX) longest += std::string(199, 'l') + "/";
    longest += std::string(pack::PATH_BYTES_MAX - longest.size() - 4, 'x');
    write_archive(tree.path("BOUNDS.TAR"), "pax", "none",
                  {{deepest + "IN.ANS", "in"},
                   {too_deep + "OUT.ANS", "out"},
                   {longest + ".ANS", "long"},
                   {longest + "x.ANS", "too long"},
                   {"TOP.ANS", "top"}});
    std::string path = "D:\\BOUNDS.TAR";
    for (std::size_t i = 1; i < pack::PATH_DEPTH_MAX; ++i) path += "\\D";
    EXPECT_EQ(search_all(path + "\\*.*"), (Names{".\\", "..\\", "IN.ANS"}));
    EXPECT_EQ(text_of(path + "\\IN.ANS"), "in");
    Names top = search_all("D:\\BOUNDS.TAR\\*.*");
    EXPECT_EQ(top.size(), 5u);  // ., .., D, the long name's first folder, TOP.ANS
    EXPECT_EQ(text_of("D:\\BOUNDS.TAR\\TOP.ANS"), "top");
    EXPECT_EQ(text_of((tree.root() / "BOUNDS.TAR" / (longest + ".ANS")).string()), "long");
    EXPECT_EQ(text_of((tree.root() / "BOUNDS.TAR" / (longest + "x.ANS")).string()), "<2>");
}

// A ZIP whose central directory lists `count` members with names of
// `name_bytes` each, and only the first local header: all its index needs.
std::string directory_only_zip(int count, std::size_t name_bytes) {
    auto put = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    std::string out;
    put(out, 0x04034b50, 4);
    out.append(26, '\0');
    std::string central;
    for (int k = 0; k < count; ++k) {
        std::string name = std::to_string(k);
        name.resize(name_bytes, 'n');
        put(central, 0x02014b50, 4);
        central.append(24, '\0');
        put(central, name.size(), 2);
        central.append(12, '\0');
        put(central, static_cast<std::uint64_t>(k) * 30, 4);  // offsets of their own, never read
        central += name;
    }
    std::uint64_t at = out.size();
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint64_t>(count), 2);
    put(out, static_cast<std::uint64_t>(count), 2);
    put(out, central.size(), 4);
    put(out, at, 4);
    put(out, 0, 2);
    return out;
}

TEST_F(DosArchive, TheIndexesKeptTogetherStayWithinTheirBudget) {
    // Each index (with its listing) holds more than half the budget: the one
    // listed before the other is read again when next listed, and the one
    // listed last is kept.
    // (65,534: a count of 65,535 would say the count is in a ZIP64 record.)
    tree.write("ONE.ZIP", directory_only_zip(static_cast<int>(archive::MEMBERS_MAX) - 2, 250));
    fs::create_hard_link(tree.path("ONE.ZIP"), tree.path("TWO.ZIP"));
    const std::size_t all = archive::MEMBERS_MAX - 2;
    EXPECT_EQ(search_all("D:\\ONE.ZIP\\*.*", 0).size(), all);
    EXPECT_EQ(search_all("D:\\ONE.ZIP\\*.*", 0).size(), all);
    EXPECT_EQ(archive::counters().indexes_read, 1u);
    EXPECT_EQ(search_all("D:\\TWO.ZIP\\*.*", 0).size(), all);
    EXPECT_EQ(search_all("D:\\TWO.ZIP\\*.*", 0).size(), all);
    EXPECT_EQ(archive::counters().indexes_read, 2u);
    EXPECT_EQ(search_all("D:\\ONE.ZIP\\*.*", 0).size(), all);
    EXPECT_EQ(archive::counters().indexes_read, 3u);
    EXPECT_EQ(search_all("D:\\ONE.ZIP\\*.*", 0).size(), all);
    EXPECT_EQ(archive::counters().indexes_read, 3u);
}

int reads_seen = 0;
void count_read() { ++reads_seen; }

TEST_F(DosArchive, APassCutInASolidBlockIsNotMadeAgainForTheMembersAfterTheCut) {
    // One solid 7z block: a small picture, zeros past the pass bound, two
    // pictures after them. The pass to C.ANS is cut in the zeros, which
    // leaves D.ANS unreadable too without another pass; A.ANS before them
    // is read.
    if (std::system("command -v 7z >/dev/null 2>&1") != 0) GTEST_SKIP() << "7z is not installed";
    tree.write("src/A.ANS", "a\r\n");
    tree.write("src/C.ANS", "c\r\n");
    tree.write("src/D.ANS", "d\r\n");
    fs::resize_file(tree.write("src/B_ZERO.ANS", ""), archive::SCAN_BYTES_MAX + (16u << 20));
    std::string command = "cd '" + tree.path("src").string() +
                          "' && 7z a -bd -t7z -ms=64g -mx=1 ../SOLID.7Z A.ANS B_ZERO.ANS C.ANS D.ANS >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::remove_all(tree.path("src"));
    EXPECT_EQ(search_all("D:\\SOLID.7Z\\*.*"), (Names{".\\", "..\\", "A.ANS", "B_ZERO.ANS", "C.ANS", "D.ANS"}));
    dos::set_read_hook(&count_read);
    std::uint64_t passes = archive::counters().passes;
    EXPECT_EQ(text_of("D:\\SOLID.7Z\\C.ANS"), "<5>");
    EXPECT_EQ(archive::counters().passes, passes + 1);
    EXPECT_GT(reads_seen, 1) << "the read hook is called during the pass";
    EXPECT_EQ(text_of("D:\\SOLID.7Z\\D.ANS"), "<5>");
    EXPECT_EQ(text_of("D:\\SOLID.7Z\\B_ZERO.ANS"), "<5>");
    EXPECT_EQ(archive::counters().passes, passes + 1);
    EXPECT_EQ(text_of("D:\\SOLID.7Z\\A.ANS"), "a\r\n");
}

}  // namespace
