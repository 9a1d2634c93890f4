#include "host/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ansi/canvas.h"
#include "host/options.h"
#include "host/output_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/dos/sauce.h"
#include "platform/pc/chargen.h"
#include "platform/pc/video.h"
#include "platform/png/png.h"
#include "platform/raster/raster.h"
#include "services/picture.h"
#include "services/video_modes.h"
#include "shell/power_on.h"
#include "viewer/loader.h"

namespace host::render {

namespace dos = platform::dos;
namespace raster = platform::raster;
namespace video = platform::pc::video;
namespace chargen = platform::pc::chargen;

namespace {

constexpr std::size_t FONT_TABLE_BYTES = 256 * platform::pc::display::GLYPH_BYTES;  // one of the two
constexpr int MIN_ROWS = platform::pc::video::SCREEN_ROWS;                          // a whole screen, whatever the font
// Threads that compress a batch's PNGs. Measured on 100 generated pictures:
// one takes 0.65 s, two 0.43, four 0.33; each adds about 250 KB of zlib
// state and buffers to the peak memory.
constexpr unsigned WRITER_THREADS = 2;

// A picture's name may hold any byte: shown escaped, never acted on.
void say(const std::string& line) { std::fprintf(stderr, "b800: %s\n", host::options::escape_controls(line).c_str()); }

// How the picture is to be drawn: the options, else its SAUCE record.
struct Look {
    int char_width = 9;
    int char_height = 16;
    bool blink_enabled = true;
    // The font and colours the picture left in the VGA: the character
    // generator's two glyph tables (none: the ROM's font for char_height).
    std::vector<std::uint8_t> font;
    platform::pc::palette::Colours colours = platform::pc::palette::DEFAULT_COLOURS;
};

// A character picture's SAUCE record says how it was drawn: TFlags bit 0
// for iCE colours, the letter spacing for 8 or 9 dots (its font name, the
// loader loads). Explicit options win.
Look look_for(const RenderOptions& options, const platform::dos::sauce::Found* found) {
    namespace sauce = platform::dos::sauce;
    Look look;
    if (found != nullptr && found->record.data_type == sauce::DATA_TYPE_CHARACTER) {
        const sauce::Record& record = found->record;
        if (sauce::ice_colour(record)) look.blink_enabled = false;
        if (sauce::letter_spacing(record) == sauce::SPACING_8_PIXEL) look.char_width = 8;
    }
    if (options.char_width != 0) look.char_width = options.char_width;
    if (options.char_height != 0) look.char_height = options.char_height;
    if (options.ice) look.blink_enabled = false;
    if (options.blink) look.blink_enabled = true;
    return look;
}

const char* dos_error_text(std::uint16_t code) {
    switch (code) {
    case dos::ERROR_FILE_NOT_FOUND: return "no such file";
    case dos::ERROR_PATH_NOT_FOUND: return "no such directory";
    case dos::ERROR_ACCESS_DENIED: return "access denied";
    case dos::ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case dos::ERROR_INVALID_DRIVE: return "no such drive";
    case dos::ERROR_DRIVE_NOT_READY: return "drive not ready";
    default: return "cannot be read";
    }
}

// Why a picture could not be read, from the DOS code its reading met and
// what the host has under its name.
std::string why_unreadable(const std::string& picture, std::uint16_t error) {
    struct stat st {};
    if (stat(picture.c_str(), &st) != 0) return dos_error_text(error);
    // A folder or a pack opens as a directory does, refused: say what it is.
    if (S_ISDIR(st.st_mode)) return "a folder, not a picture";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (error == dos::ERROR_ACCESS_DENIED && dos::names::is_pack_name(picture))
        return "a pack, not a picture (b800 shows it as a folder)";
    return dos_error_text(error);
}

// The canvas as view_picture leaves it after loading: the machine at its
// power-on (the DOS services as the program's set-up left them), the canvas
// cleared, the picture drawn, the file opened once. False, said in one line,
// when the picture cannot be read.
bool load(const std::string& picture, bool seed_canvas) {
    shell::power_on_keeping_dos(nullptr);
    services::picture::set_seed_canvas(seed_canvas);
    ansi::canvas::canvas_init();
    services::video_modes::clear_canvas();
    viewer::loader::load_picture(picture);
    std::uint16_t error = viewer::loader::state.error;
    if (error == dos::ERROR_NONE) return true;
    say(picture + ": " + why_unreadable(picture, error));
    return false;
}

// Writes the picture's first `rows` rows to `path` as a PNG, a text row at
// a time. The file has its name only once it is whole, so that a failure or
// an interruption leaves none and a reader never sees half a PNG. `cells` is
// a copy of the picture's rows, `columns` cells each (rows past it are
// black).
bool write_file(const std::string& path, const std::vector<std::uint8_t>& cells, int columns, const Look& look,
                int rows, int scale) {
    const std::uint8_t* font[2] = {nullptr, nullptr};
    if (!look.font.empty()) {
        font[0] = look.font.data();
        font[1] = look.font.data() + FONT_TABLE_BYTES;
    }
    output_file::File file;
    std::string error;
    if (!output_file::open(file, path, error)) {
        say("cannot write " + path + ": " + error);
        return false;
    }
    raster::Style style;
    style.char_width = look.char_width;
    int width = columns * look.char_width;
    std::vector<std::uint8_t> band(static_cast<std::size_t>(width * look.char_height));
    platform::png::PngWriter writer;
    bool ok = writer.begin(file.stream, width, rows * look.char_height, scale, look.colours);
    for (int row = 0; ok && row < rows; ++row) {
        raster::draw_cells(cells.data(), columns, cells.size() / 2, row, 1, look.char_height, look.blink_enabled, style,
                           {band.data(), width, look.char_height, width}, font);
        ok = writer.write_rows(band.data(), look.char_height, width);
    }
    ok = ok && writer.finish();
    if (!ok) {
        error = writer.write_errno() != 0 ? output_file::reason(writer.write_errno()) : writer.error();
        output_file::discard(file);
    } else {
        ok = output_file::finish(file, error);
    }
    if (!ok) say("cannot write " + path + ": " + error);
    return ok;
}

// A picture loaded and waiting to be written: its own copy of the
// picture's rows, so that the next picture can load meanwhile.
struct Job {
    std::string output;
    Look look;
    int rows = 0;
    int scale = 1;
    int columns = 80;
    std::vector<std::uint8_t> cells;
};

// The PNGs of a batch are compressed, most of the work, by a few threads
// while the pictures after them load; the loading itself, over the
// system's one canvas, stays on the main thread. With no threads, each job
// is written at once.
class Writers {
public:
    explicit Writers(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    }
    ~Writers() { finish(); }

    void add(Job job) {
        if (threads_.empty()) {
            write(job);
            return;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return jobs_.size() < 2 * threads_.size(); });
        jobs_.push_back(std::move(job));
        ready_.notify_one();
    }

    // Waits for every job; true when all were written.
    bool finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
        threads_.clear();
        return all_written_;
    }

private:
    void write(const Job& job) {
        if (!write_file(job.output, job.cells, job.columns, job.look, job.rows, job.scale)) all_written_ = false;
    }

    void run() {
        // The signals that remove the temporary names go to the main thread.
        output_file::hold_signals();
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            room_.notify_one();
            write(job);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::atomic<bool> all_written_{true};
    std::vector<std::thread> threads_;
};

// Loads the picture and hands its rows to the writers: every row it
// reached, at least a screen's, at its whole width. False when it cannot be
// read.
bool render_one(const RenderOptions& options, const std::string& picture, const std::string& output, Writers& writers) {
    if (!load(picture, options.seed_canvas)) return false;
    const auto& loaded = viewer::loader::state;
    Job job;
    job.look = look_for(options, loaded.has_sauce ? &loaded.sauce : nullptr);
    std::uint32_t highest_row = ansi::canvas::state.highest_row;
    // The font the loader gave the character generator (its SAUCE font),
    // unless --font names one of the ROM's; and the colours it set.
    job.look.colours = video::text_colours();
    if (options.char_height == 0) {
        job.look.char_height = video::char_height();
        const std::uint8_t* bit3_clear = chargen::map_glyphs(chargen::map_for_bit3_clear());
        const std::uint8_t* bit3_set = chargen::map_glyphs(chargen::map_for_bit3_set());
        job.look.font.assign(bit3_clear, bit3_clear + FONT_TABLE_BYTES);
        job.look.font.insert(job.look.font.end(), bit3_set, bit3_set + FONT_TABLE_BYTES);
    }
    const auto& store = services::picture::state;
    if (highest_row > store.rows)
        say(picture + ": taller than " + (store.seed_canvas ? "the canvas" : "b800 holds") + ", cut after row " +
            std::to_string(store.rows) + " as the viewer cuts it");
    job.output = output;
    job.rows = std::max(static_cast<int>(store.rows), MIN_ROWS);
    job.scale = options.scale;
    job.columns = store.width;
    // The rows drawn; the ones below them, to a screen's, are black.
    std::size_t bytes = std::size_t{store.rows} * store.width * services::picture::CELL_BYTES;
    const std::uint8_t* first = services::picture::row_cells(1);
    if (first != nullptr) job.cells.assign(first, first + bytes);
    writers.add(std::move(job));
    return true;
}

bool is_directory_target(const std::string& output) {
    std::error_code error;
    return output.back() == '/' || std::filesystem::is_directory(output, error);
}

}  // namespace

int render_pictures(const RenderOptions& options, const std::vector<std::string>& pictures) {
    if (pictures.empty()) {
        say("--render needs a picture");
        return 2;
    }
    bool many = is_directory_target(options.output);
    if (!many && pictures.size() > 1) {
        say("--render=" + options.output + " takes one picture (--render=DIR/ for many)");
        return 2;
    }
    output_file::prepare();
    unsigned threads = pictures.size() > 1 ? std::min(WRITER_THREADS, std::thread::hardware_concurrency()) : 0;
    Writers writers(threads);
    bool all_done = true;
    // Pictures of one name in different folders or with different
    // extensions would write one PNG: the first keeps it.
    std::map<std::string, std::string> written_by;
    for (const std::string& picture : pictures) {
        std::string output = options.output;
        if (many) {
            if (output.back() != '/') output += '/';
            output += std::filesystem::path(picture).stem().string() + ".png";
            auto [earlier, fresh] = written_by.emplace(output, picture);
            if (!fresh) {
                say(picture + ": not written, " + output + " is the PNG of " + earlier->second);
                all_done = false;
                continue;
            }
        }
        all_done &= render_one(options, picture, output, writers);
    }
    all_done &= writers.finish();
    return all_done ? 0 : 1;
}

}  // namespace host::render
