// Art packs against loose files: the same 100 pictures (a ZIP of about
// 2 MB, deflated) entered and listed as the browser does it (one list
// build, one drawing pass with seven probes), and one picture opened and
// drawn through the loader.
//
//   BM_OpenList/pack/cold     BM_OpenPicture/pack/cold
//
// `pack` 1 is the ZIP, 0 the directory of loose files. A cold list forgets
// the cached listings, the pack's index and the members kept in memory
// first, as the first visit of the pack in a run finds them; a cold picture
// forgets the members kept in memory, as the first view of a picture that
// was not probed. The picture opened is the pack's last member, the
// farthest from the start of the archive.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ansi/canvas.h"
#include "browser/file_list.h"
#include "browser/screen.h"
#include "platform/dos/archive.h"
#include "platform/dos/dos.h"
#include "platform/dos/listing.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "services/session.h"
#include "tests/support/archives.h"
#include "viewer/loader.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

constexpr int PICTURES = 100;

// A picture of shaded blocks and letters in changing colours, with a record.
std::string picture(int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const unsigned char shades[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF};
    std::string out;
    for (int row = 0; row < 240; ++row) {
        for (int column = 0; column < 80; ++column) {
            if (rng() % 100 < 17)
                out += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" +
                       std::to_string(40 + rng() % 8) + "m";
            out += rng() % 5 == 0 ? static_cast<char>('a' + rng() % 26) : static_cast<char>(shades[rng() % 6]);
        }
        out += "\r\n";
    }
    char title[40];
    std::snprintf(title, sizeof title, "Picture %d of the pack", seed);
    std::string record = "SAUCE00" + std::string(title);
    record.resize(128, ' ');
    return out + "\x1a" + record;
}

struct Fixture {
    fs::path root;
    std::uintmax_t pack_bytes = 0;
    Fixture() {
        root = fs::temp_directory_path() / ("b800-bench-packs-" + std::to_string(getpid()));
        fs::create_directories(root / "LOOSE");
        std::vector<harness::Member> members;
        for (int i = 0; i < PICTURES; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "PIC%05d.ANS", i);
            std::string bytes = picture(i);
            std::ofstream(root / "LOOSE" / name, std::ios::binary) << bytes;
            members.push_back({name, bytes});
        }
        harness::write_zip(root / "PACK.ZIP", members);
        pack_bytes = fs::file_size(root / "PACK.ZIP");
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
Fixture& fixture() {
    static Fixture f;
    return f;
}

void power_on() {
    platform::pc::machine::reset();
    platform::pc::video::reset();
    platform::pc::console::reset();
    platform::pc::keyboard::reset();
    dos::reset();
    services::session::reset();
    ansi::canvas::reset();
    ansi::canvas::canvas_init();
}

std::string folder(bool pack) { return (fixture().root / (pack ? "PACK.ZIP" : "LOOSE")).string(); }

void BM_OpenList(benchmark::State& bench) {
    bool pack = bench.range(0) != 0;
    bool cold = bench.range(1) != 0;
    power_on();
    std::string path = folder(pack);
    for (auto _ : bench) {
        if (cold) {
            dos::listing::reset();
            dos::archive::reset();
        }
        dos::set_current_directory(path);
        if (dos::take_pending_error() != 0) {
            bench.SkipWithError("cannot enter the folder");
            return;
        }
        browser::file_list::build_file_list();
        browser::file_list::state.top_index = 0;
        browser::file_list::state.selected_index = 0;
        platform::pc::keyboard::push_key(0x1B, 0x01);  // Esc after the first pass
        browser::screen::run_browser();
    }
    int probed = 0;
    for (const auto& e : browser::file_list::state.entries) probed += e.kind == browser::file_list::KIND_SAUCE_FILE;
    bench.counters["probed"] = probed;
    bench.counters["entries"] = browser::file_list::state.entry_count;
    bench.counters["pack_bytes"] = static_cast<double>(fixture().pack_bytes);
}

void BM_OpenPicture(benchmark::State& bench) {
    bool pack = bench.range(0) != 0;
    bool cold = bench.range(1) != 0;
    power_on();
    dos::set_current_directory(folder(pack));
    if (dos::take_pending_error() != 0) {
        bench.SkipWithError("cannot enter the folder");
        return;
    }
    char name[16];
    std::snprintf(name, sizeof name, "PIC%05d.ANS", PICTURES - 1);
    for (auto _ : bench) {
        if (cold) dos::archive::forget_members();
        viewer::loader::load_picture(name);
        benchmark::DoNotOptimize(ansi::canvas::state.highest_row);
    }
    bench.counters["rows"] = ansi::canvas::state.highest_row;
}

BENCHMARK(BM_OpenList)
    ->ArgNames({"pack", "cold"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPicture)
    ->ArgNames({"pack", "cold"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
