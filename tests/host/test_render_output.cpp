// Where the PNG export writes: a descriptor, a pipe or a device written
// through, a link followed, names up to the host's 255 bytes, a full disk
// said so, and a batch interrupted by any signal leaving no temporary file
// behind. The file module itself keeps to temporary names where the file
// system has no unnamed files: tested here in-process.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/output_file.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
namespace output_file = host::output_file;

std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A PNG that decodes to its last row.
bool whole_png(const fs::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// A PNG written to its end: the signature first, the IEND chunk last
// (cheaper than decoding the large ones).
bool png_to_its_end(const fs::path& path) {
    static const std::string SIGNATURE = "\x89PNG\r\n\x1a\n";
    static const std::string IEND("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    std::string bytes = read_bytes(path);
    return bytes.size() > 20 && bytes.compare(0, 8, SIGNATURE) == 0 &&
           bytes.compare(bytes.size() - IEND.size(), IEND.size(), IEND) == 0;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs `command` with sh in `dir`, b800 as $B; its exit code.
int sh(const fs::path& dir, const std::string& command) {
    std::string line = "cd '" + dir.string() + "' && export B='" + B800_BINARY + "' && (" + command + ") </dev/null";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr const char* PICTURE = "\x1b[1;33;44mHELLO\r\n\x1b[31mWORLD";

TEST(RenderOutput, ADescriptorAPipeOrADeviceIsWrittenThrough) {
    harness::TempTree tree;
    tree.write("pic.ans", PICTURE);
    ASSERT_EQ(sh(tree.root(), "$B --render=direct.png pic.ans"), 0);
    std::string png = read_bytes(tree.path("direct.png"));
    ASSERT_TRUE(whole_png(tree.path("direct.png")));

    // Standard output redirected to a file, named three ways.
    for (const char* output : {"-", "/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(sh(tree.root(), std::string("$B --render=") + output + " pic.ans >out.png"), 0);
        EXPECT_EQ(read_bytes(tree.path("out.png")), png);
    }
    struct stat st {};
    ASSERT_EQ(lstat("/dev/stdout", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "/dev/stdout is still a link";
    // At the descriptor's own offset, as a shell means it.
    EXPECT_EQ(sh(tree.root(), "{ printf HEAD; $B --render=/dev/stdout pic.ans; } >joined"), 0);
    EXPECT_EQ(read_bytes(tree.path("joined")), "HEAD" + png);
    // A pipe, a FIFO that is read, a device.
    EXPECT_EQ(sh(tree.root(), "$B --render=- pic.ans | cat >piped.png"), 0);
    EXPECT_EQ(read_bytes(tree.path("piped.png")), png);
    ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(sh(tree.root(), "cat fifo >from_fifo.png & sleep 0.2; $B --render=fifo pic.ans; wait"), 0);
    EXPECT_EQ(read_bytes(tree.path("from_fifo.png")), png);
    EXPECT_TRUE(fs::is_fifo(tree.path("fifo")));
    EXPECT_EQ(sh(tree.root(), "$B --render=/dev/null pic.ans"), 0);
    // Not onto a terminal: script(1) gives the run one.
    if (std::system("command -v script >/dev/null") == 0) {
        EXPECT_EQ(sh(tree.root(), "script -qec '$B --render=- pic.ans' /dev/null >said"), 1);
        EXPECT_NE(read_bytes(tree.path("said")).find("cannot write -: a terminal"), std::string::npos)
            << read_bytes(tree.path("said"));
    }
}

TEST(RenderOutput, ALinkIsFollowedAndStaysALink) {
    harness::TempTree tree;
    tree.write("pic.ans", PICTURE);
    tree.write("real/old.png", "old bytes");
    fs::create_symlink("real/old.png", tree.path("link.png"));
    EXPECT_EQ(sh(tree.root(), "$B --render=link.png pic.ans"), 0);
    EXPECT_TRUE(fs::is_symlink(tree.path("link.png")));
    EXPECT_TRUE(whole_png(tree.path("real/old.png")));
    EXPECT_EQ(entries(tree.path("real")), std::vector<std::string>{"old.png"});
}

TEST(RenderOutput, NamesOfUpTo255BytesWork) {
    harness::TempTree tree;
    tree.mkdir("out");
    for (std::size_t length : {249u, 252u, 255u}) {
        SCOPED_TRACE(length);
        std::string stem(length - 4, 'n');
        tree.write(stem + ".ans", PICTURE);
        // As the one output, and as a batch's name for the picture.
        EXPECT_EQ(sh(tree.root(), "$B --render=out/" + stem + ".png " + stem + ".ans"), 0);
        EXPECT_TRUE(whole_png(tree.path("out/" + stem + ".png")));
        fs::remove(tree.path("out/" + stem + ".png"));
        EXPECT_EQ(sh(tree.root(), "$B --render=out/ " + stem + ".ans"), 0);
        EXPECT_EQ(entries(tree.path("out")), std::vector<std::string>{stem + ".png"});
        fs::remove(tree.path("out/" + stem + ".png"));
    }
}

TEST(RenderOutput, EachPictureIsOpenedOnce) {
    if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "no strace";
    harness::TempTree tree;
    harness::SauceFields fields;
    fields.flags = 0x01;
    fields.font_name = "IBM VGA50";
    std::string sauce = harness::sauce_record(fields);
    tree.write("one.ans", std::string(PICTURE) + "\x1a" + sauce);
    tree.write("two.ans", PICTURE);
    tree.mkdir("out");
    // The leak checker of a sanitizer build cannot run under ptrace.
    ASSERT_EQ(sh(tree.root(),
                 "ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=open,openat -o log $B --render=out/ one.ans two.ans"),
              0);
    std::ifstream log(tree.path("log"));
    int one = 0, two = 0;
    for (std::string line; std::getline(log, line);) {
        one += line.find("one.ans") != std::string::npos;
        two += line.find("two.ans") != std::string::npos;
    }
    EXPECT_EQ(one, 1);
    EXPECT_EQ(two, 1);
    EXPECT_TRUE(whole_png(tree.path("out/one.png")));
}

// A small file system of its own, where the host lets the test mount one.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& where) : where_(where) {
        fs::create_directories(where);
        mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount(where_.c_str());
    }
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST(RenderOutput, AFullDiskMidPngOrMidTraceIsOneLineAndLeavesNoFile) {
    harness::TempTree tree;
    SmallDisk disk(tree.path("disk"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    std::string tall;
    for (int row = 0; row < 200; ++row) tall += "\x1b[3" + std::to_string(row % 8) + "m" + std::string(80, '\xB1');
    tree.write("tall.ans", tall);
    EXPECT_EQ(sh(tree.root(), "$B --render=disk/tall.png --scale=4 tall.ans 2>err"), 1);
    EXPECT_EQ(read_bytes(tree.path("err")), "b800: cannot write disk/tall.png: no space left on the device\n");
    EXPECT_EQ(entries(tree.path("disk")), std::vector<std::string>{});

    // A trace of 100,000 frames does not fit: the run ends when it is cut.
    EXPECT_EQ(sh(tree.root(), "$B --display=headless --keys=+99000 --trace=disk/trace tall.ans 2>err"), 1);
    EXPECT_EQ(read_bytes(tree.path("err")), "b800: cannot write the trace: no space left on the device\n");
}

TEST(RenderOutput, AnInterruptedBatchLeavesNoTemporaryFile) {
    harness::TempTree tree;
    std::string tall;
    for (int row = 0; row < 200; ++row) tall += "\x1b[3" + std::to_string(row % 8) + "m" + std::string(80, '\xB1');
    std::vector<std::string> args = {B800_BINARY, "--render=out/", "--scale=8"};
    for (int i = 0; i < 40; ++i) {
        std::string name = "p" + std::to_string(i) + ".ans";
        tree.write(name, tall);
        args.push_back(name);
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(tree.path("out"));
        tree.mkdir("out");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(tree.root().c_str()) != 0) _exit(99);
            struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);
            // As on a terminal, whatever the test was started from (a shell
            // starts background jobs with SIGINT and SIGQUIT ignored).
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1}) std::signal(s, SIG_DFL);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(B800_BINARY, argv.data());
            _exit(99);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the batch ended before the signal";
        kill(child, signal);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (signal == SIGINT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "Ctrl-C ends with 255";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ends as the signal does";
        }
        // Only whole PNGs, named as they will stay.
        for (const auto& name : entries(tree.path("out"))) {
            EXPECT_EQ(fs::path(name).extension(), ".png") << name;
            EXPECT_TRUE(png_to_its_end(tree.path("out/" + name))) << name;
        }
    }
}

// ---- The file module, in-process, with temporary names ----

TEST(OutputFile, ATemporaryNameIsRenamedWhenWholeAndRemovedOtherwise) {
    harness::TempTree tree;
    mode_t mask = umask(022);
    output_file::prepare();
    std::string name(251, 'n');
    for (const std::string& target : {std::string("plain.png"), name + ".png"}) {
        SCOPED_TRACE(target.size());
        output_file::File file;
        std::string error;
        ASSERT_TRUE(output_file::open(file, tree.path(target).string(), error, false)) << error;
        EXPECT_EQ(file.naming, output_file::Naming::TEMPORARY);
        std::vector<std::string> meanwhile = entries(tree.root());
        ASSERT_EQ(meanwhile.size(), 1u);
        EXPECT_EQ(meanwhile[0].rfind(".b800-", 0), 0u) << meanwhile[0];
        std::fputs("bytes", file.stream);
        ASSERT_TRUE(output_file::finish(file, error)) << error;
        EXPECT_EQ(entries(tree.root()), std::vector<std::string>{target});
        EXPECT_EQ(read_bytes(tree.path(target)), "bytes");
        EXPECT_EQ(fs::status(tree.path(target)).permissions() & fs::perms::all, fs::perms(0644));
        fs::remove(tree.path(target));

        ASSERT_TRUE(output_file::open(file, tree.path(target).string(), error, false)) << error;
        output_file::discard(file);
        EXPECT_EQ(entries(tree.root()), std::vector<std::string>{});
    }
    umask(mask);
}

TEST(OutputFile, ACaughtSignalRemovesTheTemporaryName) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        harness::TempTree tree;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(signal, SIG_DFL);
            output_file::prepare();
            output_file::File file;
            std::string error;
            if (!output_file::open(file, tree.path("x.png").string(), error, false)) _exit(98);
            raise(signal);
            _exit(97);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (signal == SIGINT)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(entries(tree.root()), std::vector<std::string>{}) << strsignal(signal);
    }
}

}  // namespace
