// DOS file services over large host directories: what opening the browser
// costs in a directory of 10,000 or 100,000 files (listing and aliases made
// once, then searches and probes from the cache), and the single operations.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/listing.h"
#include "platform/dos/names.h"

namespace dos = platform::dos;
namespace fs = std::filesystem;

namespace {

constexpr int PROBE_ROWS = 7;
constexpr int LIST_SLOTS = 225;

// One directory per size, made on first use and removed at exit. Half the
// names are long (aliases), half 8.3, as in a real art collection.
class Directories {
public:
    ~Directories() {
        std::error_code ignored;
        if (!base_.empty()) fs::remove_all(base_, ignored);
    }
    const std::string& get(int count) {
        auto at = made_.find(count);
        if (at != made_.end()) return at->second;
        if (base_.empty()) {
            std::string pattern = (fs::temp_directory_path() / "b800-bench-dos-XXXXXX").string();
            base_ = mkdtemp(pattern.data());
        }
        std::string dir = base_ + "/dir" + std::to_string(count);
        fs::create_directory(dir);
        std::string sauce(200, 'x');
        for (int i = 0; i < count; ++i) {
            std::string name = i % 2 == 0 ? std::string("A long picture name ").append(std::to_string(i)).append(".ans")
                                          : std::string("P").append(std::to_string(i)).append(".ANS");
            int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd >= 0) {
                (void)!write(fd, sauce.data(), sauce.size());
                close(fd);
            }
        }
        for (int i = 0; i < 20; ++i) fs::create_directory(dir + "/Subdirectory " + std::to_string(i));
        return made_[count] = dir;
    }

    // `count` empty files named as a numbered collection is (f0000000.ans...),
    // all 8.3, and a subdirectory holding one small picture.
    const std::string& numbered(int count) {
        auto at = numbered_.find(count);
        if (at != numbered_.end()) return at->second;
        get(1);  // makes the base
        std::string dir = base_ + "/numbered" + std::to_string(count);
        fs::create_directory(dir);
        char name[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "/f%07d.ans", i);
            int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd >= 0) close(fd);
        }
        {
            fs::create_directory(dir + "/art");
            int fd = open((dir + "/art/pic.ans").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd >= 0) {
                (void)!write(fd, "HELLO\r\n", 7);
                close(fd);
            }
        }
        return numbered_[count] = dir;
    }

private:
    std::string base_;
    std::map<int, std::string> made_;
    std::map<int, std::string> numbered_;
};
Directories directories;

// Wall time of one run of a command, its output to /dev/null.
double run_seconds(const std::vector<std::string>& argv, const std::string& cwd = {}) {
    auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void enter(int count) {
    dos::reset();
    dos::set_current_directory(directories.get(count));
    (void)dos::take_pending_error();
}

// What the browser does on opening a directory: the directory search and the
// file search, each up to the list's capacity, and one probe per window row.
void open_browser() {
    dos::NameText probe_names[PROBE_ROWS];
    int n = 0;
    dos::search_first("*.*", dos::ATTR_DIRECTORY);
    for (int i = 0; i < LIST_SLOTS && dos::search_status() == 0; ++i) dos::search_next();
    dos::search_first("*.*", dos::ATTR_READ_ONLY);
    for (int i = 0; i < LIST_SLOTS && dos::search_status() == 0; ++i) {
        if (n < PROBE_ROWS) probe_names[n++] = dos::search_result().name;
        dos::search_next();
    }
    for (int i = 0; i < n; ++i) {
        dos::RawFile file;
        std::uint8_t record[128];
        dos::open_raw(file, probe_names[i], dos::ACCESS_READ);
        if (dos::take_pending_error() != 0) continue;
        std::uint32_t size = dos::raw_size(file);
        dos::seek_raw(file, size - 128);
        dos::read_raw(file, record, 128);
        dos::close_raw(file);
        (void)dos::take_pending_error();
        benchmark::DoNotOptimize(record);
    }
}

// The first opening of a directory: host listing and aliases included.
void BM_OpenBrowserCold(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        platform::dos::listing::reset();
        open_browser();
    }
}
BENCHMARK(BM_OpenBrowserCold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening it again while it is unchanged (after a view, or back from a
// subdirectory): from the cache.
void BM_OpenBrowserWarm(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    open_browser();
    for (auto _ : state) open_browser();
}
BENCHMARK(BM_OpenBrowserWarm)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every entry of the directory through search_first and search_next, as
// the browser's search for directories walks it.
void BM_SearchEveryEntry(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    std::int64_t found = 0;
    for (auto _ : state) {
        dos::search_first("*.*", dos::ATTR_DIRECTORY);
        while (dos::search_status() == 0) {
            ++found;
            dos::search_next();
        }
    }
    state.SetItemsProcessed(found);
}
BENCHMARK(BM_SearchEveryEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every file through a file search, each looked at on the host as on the
// first search of a listing (the search for directories looks at none).
void BM_FileSearchFirstLook(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    int error = 0;
    auto listing = platform::dos::listing::list(directories.get(static_cast<int>(state.range(0))), error);
    std::int64_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& e : listing->entries) e.examined = platform::dos::listing::Examined::NOT_YET;
        state.ResumeTiming();
        dos::search_first("*.*", dos::ATTR_READ_ONLY);
        while (dos::search_status() == 0) {
            ++found;
            dos::search_next();
        }
    }
    state.SetItemsProcessed(found);
}
BENCHMARK(BM_FileSearchFirstLook)->Arg(10000)->Unit(benchmark::kMillisecond);

// The host listing and the aliases alone.
void BM_ListAndAlias(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    std::string dir = directories.get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        platform::dos::listing::reset();
        int error = 0;
        benchmark::DoNotOptimize(platform::dos::listing::list(dir, error));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListAndAlias)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A directory listed again in the same run, as after a change to it: the
// aliases it gave before are looked up and kept.
void BM_RelistKeepingAliases(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    std::string dir = directories.get(static_cast<int>(state.range(0)));
    int error = 0;
    platform::dos::listing::list(dir, error);
    for (auto _ : state) {
        platform::dos::listing::state.cache.clear();
        benchmark::DoNotOptimize(platform::dos::listing::list(dir, error));
    }
    if (platform::dos::listing::state.remembered.count(dir) == 0) state.SkipWithError("no aliases kept");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RelistKeepingAliases)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One open through an alias in a cached directory, and its close.
void BM_OpenRawByAlias(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    dos::search_first("ALONGP~9.ANS", 0);
    dos::NameText alias = dos::search_result().name;
    for (auto _ : state) {
        dos::RawFile file;
        dos::open_raw(file, alias, dos::ACCESS_READ);
        dos::close_raw(file);
    }
    if (dos::take_pending_error() != 0) state.SkipWithError("the alias did not open");
}
BENCHMARK(BM_OpenRawByAlias)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A DOS-name lookup with no host name to take first.
void BM_AliasLookup(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        dos::search_first("ALONGP~9.ANS", 0);
        benchmark::DoNotOptimize(dos::search_status());
    }
}
BENCHMARK(BM_AliasLookup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The current directory in DOS names, aliases included.
void BM_GetCurrentDirectory(benchmark::State& state) {
    enter(static_cast<int>(state.range(0)));
    dos::set_current_directory("SUBDIR~1");
    dos::PathText out;
    for (auto _ : state) {
        dos::get_current_directory(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GetCurrentDirectory)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The whole program opening the browser on a folder of numbered files (8.3
// names; second argument 0) or of half long names with aliases (1), beside
// `ls -f` listing the same folder in the same run: the time is b800's, the
// counters give ls -f's and the ratio.
void BM_BrowserStartBesideLsF(benchmark::State& state) {
    auto count = static_cast<int>(state.range(0));
    std::string dir = state.range(1) == 0 ? directories.numbered(count) : directories.get(count);
    double b800 = 0, ls = 0;
    run_seconds({"ls", "-f", dir});  // the directory in the host's caches for both
    for (auto _ : state) {
        double t = run_seconds({B800_BINARY, "--display=headless", "--keys=Esc", dir + "/"});
        state.SetIterationTime(t);
        b800 += t;
        ls += run_seconds({"ls", "-f", dir});
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["ls_f_ms"] = ls / n * 1e3;
    state.counters["ratio"] = b800 / ls;
}
BENCHMARK(BM_BrowserStartBesideLsF)
    ->ArgsProduct({{10000, 100000, 300000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The DOS current directory made and resolved again, cold, in a directory
// beside a parent of n files: the cost of the path's own components. The
// parent of 10 files is the peer.
void BM_ResolveBesideAParentOf(benchmark::State& state) {
    std::string art = directories.numbered(static_cast<int>(state.range(0))) + "/art";
    dos::PathText text;
    for (auto _ : state) {
        dos::reset();
        dos::set_current_directory(art);
        dos::get_current_directory(text);
        dos::set_current_directory("C:\\");
        dos::set_current_directory(text.view());
    }
    if (dos::take_pending_error() != 0) state.SkipWithError("the path did not resolve");
}
BENCHMARK(BM_ResolveBesideAParentOf)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The text of 100,000 aliases of one basis, as a large folder makes them;
// beside it the same texts with the number formatted by snprintf, as it
// once was.
void BM_AliasText(benchmark::State& state) {
    auto basis = platform::dos::names::alias_basis("A long picture name.ans");
    for (auto _ : state)
        for (std::uint32_t n = 1; n <= 100000; ++n)
            benchmark::DoNotOptimize(platform::dos::names::alias_text(basis, n));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_AliasText)->Unit(benchmark::kMillisecond);

void BM_AliasTextBySnprintf(benchmark::State& state) {
    auto basis = platform::dos::names::alias_basis("A long picture name.ans");
    for (auto _ : state)
        for (std::uint32_t n = 1; n <= 100000; ++n) {
            char number[8];
            auto size = static_cast<std::size_t>(std::snprintf(number, sizeof number, "~%u", n));
            std::string out(basis.base, 0, 8 - size);
            out.append(number, size);
            out.push_back('.');
            out.append(basis.extension);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_AliasTextBySnprintf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
