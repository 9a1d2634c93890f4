#include "host/render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "host/options.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/dos/sauce.h"
#include "platform/pc/chargen.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "platform/png/png.h"
#include "platform/raster/raster.h"
#include "services/video_modes.h"
#include "viewer/loader.h"

namespace host::render {

namespace dos = platform::dos;
namespace raster = platform::raster;
namespace video = platform::pc::video;
namespace chargen = platform::pc::chargen;

namespace {

constexpr std::size_t FONT_TABLE_BYTES = 256 * platform::pc::display::GLYPH_BYTES;  // one of the two
constexpr int MIN_ROWS = platform::pc::video::SCREEN_ROWS;                          // a whole screen, whatever the font
constexpr int CANVAS_ROWS = ansi::canvas::CANVAS_WHOLE_ROWS;                        // the whole rows the canvas holds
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
Look look_for(const RenderOptions& options, const std::string& picture) {
    Look look;
    platform::dos::sauce::Found found;
    if (platform::dos::sauce::find(picture, found) &&
        found.record.data_type == platform::dos::sauce::DATA_TYPE_CHARACTER) {
        const platform::dos::sauce::Record& record = found.record;
        if (platform::dos::sauce::ice_colour(record)) look.blink_enabled = false;
        if (platform::dos::sauce::letter_spacing(record) == platform::dos::sauce::SPACING_8_PIXEL) look.char_width = 8;
    }
    dos::take_pending_error();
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

// The loader reports nothing: the picture is opened first, through the same
// DOS services, to tell a file that cannot be read from an empty picture.
bool readable(const std::string& picture) {
    dos::RawFile file;
    dos::open_raw(file, picture, dos::ACCESS_READ);
    std::uint16_t error = dos::take_pending_error();
    if (error == dos::ERROR_NONE) {
        std::uint8_t byte = 0;
        dos::read_raw(file, &byte, 1);
        error = dos::take_pending_error();
        dos::close_raw(file);
        dos::take_pending_error();
    }
    if (error == dos::ERROR_NONE) return true;
    // A folder or a pack opens as a directory does, refused: say what it is.
    struct stat st {};
    bool host = error == dos::ERROR_ACCESS_DENIED && stat(picture.c_str(), &st) == 0;
    if (host && S_ISDIR(st.st_mode))
        say(picture + ": a folder, not a picture");
    else if (host && S_ISREG(st.st_mode) && dos::names::is_pack_name(picture))
        say(picture + ": a pack, not a picture (b800 shows it as a folder)");
    else
        say(picture + ": " + dos_error_text(error));
    return false;
}

// The canvas as view_picture leaves it after loading: the PC and the
// interpreter at their start, the canvas cleared, the picture drawn.
// Returns the highest row the picture reached.
int load(const std::string& picture) {
    platform::pc::video::reset();
    platform::pc::console::reset();
    ansi::canvas::reset();
    ansi::canvas::canvas_init();
    ansi::parser::reset();
    ansi::commands::reset();
    viewer::loader::reset();
    services::video_modes::clear_canvas();
    viewer::loader::load_picture(picture);
    dos::take_pending_error();
    return ansi::canvas::state.highest_row;
}

// Writes the canvas's first `rows` rows to `path` as a PNG, a text row at a
// time, through a temporary file beside it, so that a failure leaves no file
// and a reader never sees half a PNG.
// `canvas` is a copy of the text memory; `mask` the process's umask.
bool write_file(const std::string& path, const std::uint8_t* canvas, const Look& look, int rows, int scale,
                mode_t mask) {
    const std::uint8_t* font[2] = {nullptr, nullptr};
    if (!look.font.empty()) {
        font[0] = look.font.data();
        font[1] = look.font.data() + FONT_TABLE_BYTES;
    }
    // Only a file is replaced: the rename would put the PNG in the place of
    // a device or a pipe as well (/dev/null, for one).
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        say("cannot write " + path + ": not a regular file");
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        say("cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    std::string error;
    bool ok = file != nullptr;
    if (!ok) {
        error = std::strerror(errno);
        close(fd);
    } else {
        raster::Style style;
        style.char_width = look.char_width;
        int width = raster::screen_width(style);
        std::vector<std::uint8_t> band(static_cast<std::size_t>(width * look.char_height));
        platform::png::PngWriter writer;
        ok = writer.begin(file, width, rows * look.char_height, scale, look.colours);
        for (int row = 0; ok && row < rows; ++row) {
            raster::draw_rows(canvas, row, 1, look.char_height, look.blink_enabled, style,
                              {band.data(), width, look.char_height, width}, font);
            ok = writer.write_rows(band.data(), look.char_height, width);
        }
        ok = ok && writer.finish();
        if (!ok) error = writer.error();
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            error = std::strerror(errno);
        }
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) {
        std::remove(temporary.c_str());
        say("cannot write " + path + ": " + error);
    }
    return ok;
}

// A picture loaded and waiting to be written: its own copy of the canvas,
// so that the next picture can load meanwhile.
struct Job {
    std::string output;
    Look look;
    int rows = 0;
    int scale = 1;
    std::vector<std::uint8_t> canvas;
};

// The PNGs of a batch are compressed, most of the work, by a few threads
// while the pictures after them load; the loading itself, over the
// system's one canvas, stays on the main thread. With no threads, each job
// is written at once.
class Writers {
public:
    Writers(unsigned threads, mode_t mask) : mask_(mask) {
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
        if (!write_file(job.output, job.canvas.data(), job.look, job.rows, job.scale, mask_)) all_written_ = false;
    }

    void run() {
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

    mode_t mask_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::atomic<bool> all_written_{true};
    std::vector<std::thread> threads_;
};

// Loads the picture and hands its canvas to the writers. False when it
// cannot be read.
bool render_one(const RenderOptions& options, const std::string& picture, const std::string& output, Writers& writers) {
    if (!readable(picture)) return false;
    Job job;
    job.look = look_for(options, picture);
    int highest_row = load(picture);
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
    if (highest_row > CANVAS_ROWS)
        say(picture + ": taller than the canvas, cut after row " + std::to_string(CANVAS_ROWS) +
            " as the viewer cuts it");
    job.output = output;
    job.rows = std::clamp(highest_row, MIN_ROWS, CANVAS_ROWS);
    job.scale = options.scale;
    job.canvas.assign(platform::pc::video::text_memory(),
                      platform::pc::video::text_memory() + platform::pc::video::TEXT_MEMORY_BYTES);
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
    mode_t mask = umask(0);
    umask(mask);
    unsigned threads = pictures.size() > 1 ? std::min(WRITER_THREADS, std::thread::hardware_concurrency()) : 0;
    Writers writers(threads, mask);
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
