// Opening the browser on a large directory: one list build and one drawing
// pass (banner, seven rows, seven probes), as when a person enters it.
//
//   BM_OpenBrowser/FILES/LONG_NAMES/COLD
//
// COLD drops the file services' cached listings first, as the first visit
// of a directory finds them; warm runs are a return to a directory seen
// before. LONG_NAMES gives every file a host name that needs a short alias.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "browser/file_list.h"
#include "browser/screen.h"
#include "platform/dos/dos.h"
#include "platform/dos/listing.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "services/session.h"
#include "shell/power_on.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// One directory per (files, long names), made once and removed at exit.
struct Trees {
    std::map<std::pair<int, bool>, fs::path> made;
    ~Trees() {
        std::error_code ec;
        for (auto& [key, path] : made) fs::remove_all(path, ec);
    }
    const fs::path& get(int files, bool long_names) {
        auto key = std::make_pair(files, long_names);
        auto it = made.find(key);
        if (it != made.end()) return it->second;
        fs::path root = fs::temp_directory_path() / ("b800-bench-" + std::to_string(getpid()) + "-" +
                                                     std::to_string(files) + (long_names ? "L" : "S"));
        fs::create_directories(root);
        std::string record = "SAUCE00A title for the benchmark";
        record.append(128 - record.size(), ' ');
        std::string picture = "\x1b[1;31mHI\x1b[0m\r\n\x1a" + record;
        for (int i = 0; i < files; ++i) {
            char name[64];
            if (long_names)
                std::snprintf(name, sizeof name, "A picture numbered %06d.ans", i);
            else
                std::snprintf(name, sizeof name, "P%07d.ANS", i);
            std::ofstream(root / name, std::ios::binary) << picture;
        }
        return made.emplace(key, root).first->second;
    }
};
Trees trees;

void BM_OpenBrowser(benchmark::State& bench) {
    int files = static_cast<int>(bench.range(0));
    bool long_names = bench.range(1) != 0;
    bool cold = bench.range(2) != 0;
    const fs::path& root = trees.get(files, long_names);

    shell::power_on(nullptr);
    dos::set_current_directory(root.string());
    if (dos::take_pending_error() != 0) {
        bench.SkipWithError("cannot enter the tree");
        return;
    }
    for (auto _ : bench) {
        if (cold) dos::listing::reset();
        browser::file_list::build_file_list();
        browser::file_list::state.top_index = 0;
        browser::file_list::state.selected_index = 0;
        platform::pc::keyboard::push_key(platform::pc::keys::KEY_ESC.ascii,
                                         platform::pc::keys::KEY_ESC.scan);  // after the first pass
        browser::screen::run_browser();
    }
    int probed = 0;
    for (const auto& e : browser::file_list::state.entries) probed += e.kind == browser::file_list::KIND_SAUCE_FILE;
    bench.counters["probed"] = probed;
    bench.counters["entries"] = browser::file_list::state.entry_count;
}

// The part of a build that no list capacity bounds: the directory step's
// search walks past every file of the directory to find the directories.
void BM_DirectorySearchAlone(benchmark::State& bench) {
    int files = static_cast<int>(bench.range(0));
    const fs::path& root = trees.get(files, false);
    dos::reset();
    dos::set_current_directory(root.string());
    (void)dos::take_pending_error();
    long delivered = 0;
    for (auto _ : bench) {
        delivered = 0;
        for (dos::search_first("*.*", dos::ATTR_DIRECTORY); dos::search_status() == 0; dos::search_next()) ++delivered;
    }
    bench.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(BM_DirectorySearchAlone)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OpenBrowser)
    ->ArgNames({"files", "long", "cold"})
    ->Args({225, 0, 0})
    ->Args({10000, 0, 1})
    ->Args({10000, 0, 0})
    ->Args({10000, 1, 1})
    ->Args({100000, 0, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
