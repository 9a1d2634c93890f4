#include "tests/support/harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/pc/video.h"

namespace fs = std::filesystem;

namespace harness {

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

int field(const std::string& line, const std::string& key) {
    auto at = line.find(key + "=");
    if (at == std::string::npos) return -1;
    return std::atoi(line.c_str() + at + key.size() + 1);
}

std::vector<Snap> blocks(const std::string& trace, const std::string& head) {
    std::vector<Snap> out;
    auto lines = lines_of(trace);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(head, 0) != 0) continue;
        if (head == "screen" && lines[i].rfind("screen ", 0) != 0) continue;
        if (head == "canvas" && lines[i] != "canvas") continue;
        Snap s;
        if (head == "screen") {
            s.frame = static_cast<std::uint64_t>(field(lines[i], "frame"));
            s.lines = field(lines[i], "lines");
            s.start = field(lines[i], "start");
            s.preset = field(lines[i], "preset");
            if (int pitch = field(lines[i], "pitch"); pitch > 0) s.pitch = pitch;
            if (int pan = field(lines[i], "pan"); pan > 0) s.pan = pan;
        } else {
            s.lines = 205;
        }
        std::size_t j = i + 1;
        for (int k = 0; k < s.lines && j < lines.size(); ++k, ++j) s.text.push_back(lines[j]);
        for (int k = 0; k < s.lines && j < lines.size(); ++k, ++j) s.cells.push_back(lines[j]);
        out.push_back(std::move(s));
        i = j;
    }
    return out;
}

}  // namespace

TempTree::TempTree() {
    std::random_device rd;
    for (;;) {
        root_ = fs::temp_directory_path() / ("b800-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(root_, ec)) break;
    }
}

TempTree::~TempTree() {
    std::error_code ec;
    // Restore permissions a test may have taken away, so that removal works.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    std::string cmd = "chmod -R u+rwx " + shell_quote(root_.string()) + " 2>/dev/null";
    (void)std::system(cmd.c_str());
    fs::remove_all(root_, ec);
}

fs::path TempTree::path(std::string_view relative) const { return root_ / fs::path(relative); }

fs::path TempTree::write(std::string_view relative, std::string_view bytes) {
    fs::path p = path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

fs::path TempTree::mkdir(std::string_view relative) {
    fs::path p = path(relative);
    fs::create_directories(p);
    return p;
}

Run run_b800(const std::vector<std::string>& args, const fs::path& cwd) {
    TempTree scratch;
    fs::path trace = scratch.path("trace.txt");
    fs::path output = scratch.path("output.txt");
    std::string cmd;
    if (!cwd.empty()) cmd = "cd " + shell_quote(cwd.string()) + " && ";
    // A PNG export shows nothing: it takes no display and no trace.
    bool render =
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--render", 0) == 0; });
    cmd += shell_quote(B800_BINARY);
    if (!render) cmd += " --display=headless " + shell_quote("--trace=" + trace.string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " </dev/null >" + shell_quote(output.string()) + " 2>&1";
    int status = std::system(cmd.c_str());
    Run r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.trace = read_file(trace);
    r.output = read_file(output);
    return r;
}

std::uint16_t Snap::cell(int column, int row) const {
    if (row < 1 || row > static_cast<int>(cells.size())) return 0xFFFF;
    const std::string& line = cells[static_cast<std::size_t>(row - 1)];
    std::size_t at = static_cast<std::size_t>(column - 1) * 5;  // "XXXX " per cell
    if (column < 1 || at + 4 > line.size()) return 0xFFFF;
    return static_cast<std::uint16_t>(std::stoul(line.substr(at, 4), nullptr, 16));
}

std::vector<Snap> snaps(const std::string& trace) { return blocks(trace, "screen"); }
std::vector<Snap> canvases(const std::string& trace) { return blocks(trace, "canvas"); }

std::string row_text(const Snap& s, int row, int from, int to) {
    std::string out;
    for (int c = from; c <= to; ++c) out += static_cast<char>(s.cell(c, row) >> 8);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    return out;
}

std::vector<std::string> window_rows(const Snap& s) {
    std::vector<std::string> out;
    for (int r = 18; r <= 24; ++r) out.push_back(row_text(s, r));
    return out;
}

std::string read_trace(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    return out;
}

std::uint16_t memory_cell(int column, int row) {
    const std::uint8_t* m =
        platform::pc::video::text_memory() + (row - 1) * platform::pc::video::ROW_BYTES + (column - 1) * 2;
    return static_cast<std::uint16_t>(m[0] << 8 | m[1]);
}

std::vector<FrameLine> frames(const std::string& trace) {
    std::vector<FrameLine> out;
    for (const auto& line : lines_of(trace)) {
        if (line.rfind("frame ", 0) != 0) continue;
        FrameLine f;
        f.number = std::strtoull(line.c_str() + 6, nullptr, 10);
        f.start = field(line, "start");
        f.preset = field(line, "preset");
        if (int pitch = field(line, "pitch"); pitch > 0) f.pitch = pitch;
        if (int pan = field(line, "pan"); pan > 0) f.pan = pan;
        out.push_back(f);
    }
    return out;
}

std::vector<int> positions(const std::string& trace) {
    std::vector<int> out;
    for (const auto& f : frames(trace)) out.push_back(f.start / 80 * 16 + f.preset);
    return out;
}

namespace {

void put_text(std::string& r, std::string_view text, std::size_t width, char pad) {
    text = text.substr(0, std::min(text.size(), width));
    r.append(text);
    r.append(width - text.size(), pad);
}
void put_number(std::string& r, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) r.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

}  // namespace

std::string sauce_record(const SauceFields& f) {
    std::string r;
    put_text(r, f.identifier, 5, f.pad);
    put_text(r, f.version, 2, f.pad);
    put_text(r, f.title, 35, f.pad);
    put_text(r, f.author, 20, f.pad);
    put_text(r, f.group, 20, f.pad);
    put_text(r, f.date, 8, f.pad);
    put_number(r, f.file_size, 4);
    put_number(r, f.data_type, 1);
    put_number(r, f.file_type, 1);
    for (std::uint16_t t : f.tinfo) put_number(r, t, 2);
    put_number(r, f.comment_lines, 1);
    put_number(r, f.flags, 1);
    put_text(r, f.font_name, 22, '\0');
    return r;
}

std::string sauce_record(std::string_view title, std::string_view author) {
    SauceFields f;
    f.title = title;
    f.author = author;
    return sauce_record(f);
}

std::string comment_block(int lines, std::string_view id, char fill) {
    return std::string(id) + std::string(static_cast<std::size_t>(64 * lines), fill);
}

void EventLog::wait(std::int64_t deadline_ns, bool for_key) {
    if (deadline_ns == platform::pc::display::FOREVER_NS) {
        std::fprintf(stderr, "harness: the program waits for a key (for_key=%d) that no test gave\n", for_key);
        std::abort();
    }
    if (deadline_ns > now_ns_) now_ns_ = deadline_ns;
}

std::vector<std::string> events(const std::string& trace) {
    std::vector<std::string> out;
    auto lines = lines_of(trace);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("frame ", 0) == 0) continue;
        if (l.rfind("screen ", 0) == 0 || l == "canvas") {
            while (i < lines.size() && lines[i] != "end") ++i;
            continue;
        }
        out.push_back(l);
    }
    return out;
}

}  // namespace harness
