#include "host/render.h"

#include <sys/stat.h>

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

#include <zlib.h>

#include "ansi/canvas.h"
#include "host/options.h"
#include "host/output_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/pc/chargen.h"
#include "platform/pc/video.h"
#include "platform/png/animation.h"
#include "platform/png/png.h"
#include "platform/raster/raster.h"
#include "services/picture.h"
#include "services/session.h"
#include "services/video_modes.h"
#include "shell/power_on.h"
#include "viewer/loader.h"
#include "viewer/playback.h"

namespace host::render {

namespace dos = platform::dos;
namespace raster = platform::raster;
namespace video = platform::pc::video;
namespace chargen = platform::pc::chargen;

namespace {

constexpr std::size_t FONT_TABLE_BYTES = 256 * platform::pc::display::GLYPH_BYTES;  // one of the two
constexpr int MIN_ROWS = platform::pc::video::SCREEN_ROWS;                          // a whole screen, whatever the font
                                                                                    // the whole rows the canvas holds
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

// How the picture was made to be seen, as its loading found it (a
// character or BinaryText picture's SAUCE record: TFlags bit 0 for iCE
// colours, the letter spacing for 8 or 9 dots; a format's own header, as
// XBin's non-blink flag), the same the viewer shows. Explicit options win.
Look look_for(const RenderOptions& options) {
    const auto& picture = services::picture::state;
    Look look;
    if (picture.ice) look.blink_enabled = false;
    if (picture.char_width != 0) look.char_width = picture.char_width;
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

// Rows of the canvas that one frame of a playback changed.
struct Change {
    std::uint64_t frame = 0;  // the frame that first showed them (0 from the start)
    int first_row = 0;        // 0-based
    int row_count = 0;
    // The rows' cells (160 bytes a row) as a zlib stream: a film of tens of
    // thousands of frames keeps a tenth of their size.
    std::vector<std::uint8_t> cells;
};

// A picture loaded and waiting to be written: its own copy of the
// picture's rows, `columns` cells each, so that the next picture can load
// meanwhile.
struct Job {
    std::string output;
    Look look;
    int rows = 0;
    int scale = 1;
    int columns = platform::pc::video::COLUMNS;
    std::vector<std::uint8_t> canvas;
    // An animated PNG instead of a still one: both phases of its blinking
    // cells, or the frames of its playback (`changes`, in order).
    bool blink_phases = false;
    bool played = false;
    std::vector<Change> changes;
};

// The VGA blinks at a period of 32 frames: 16 shown, 16 hidden.
constexpr std::uint64_t BLINK_PHASE_FRAMES = 16;
// How long the last frame of a playback stays before a viewer would loop.
constexpr std::uint64_t LAST_FRAME_FRAMES = 70;

// Draws `count` rows of `canvas` (`columns` cells each, `cells` in all)
// from `first` (0-based) as pixels.
std::vector<std::uint8_t> pixels_of(const std::uint8_t* canvas, int columns, std::size_t cells, int first, int count,
                                    const Look& look, int width, bool blink_visible) {
    raster::Style style;
    style.char_width = look.char_width;
    const std::uint8_t* font[2] = {nullptr, nullptr};
    if (!look.font.empty()) {
        font[0] = look.font.data();
        font[1] = look.font.data() + FONT_TABLE_BYTES;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * count * look.char_height));
    raster::draw_cells(canvas, columns, cells, first, count, look.char_height, look.blink_enabled, style,
                       {pixels.data(), width, count * look.char_height, width}, font, blink_visible);
    return pixels;
}

// The animation of a job: both blink phases, looping, each as long as the
// VGA shows it; or the playback's frames, each shown until the next, once,
// ending on the whole picture.
bool write_animation(std::FILE* file, const Job& job, std::string& error) {
    // The playback's frames are text memory's, 80 columns; the blink phases
    // the whole picture's.
    int width = (job.played ? platform::pc::video::COLUMNS : job.columns) * job.look.char_width;
    int height = job.rows * job.look.char_height;
    platform::png::animation::Animation animation(width, height, job.scale);
    std::uint16_t num = 0, den = 1;
    if (job.blink_phases && !job.played) {
        platform::png::animation::Animation::delay_of_frames(BLINK_PHASE_FRAMES, num, den);
        std::size_t cells = job.canvas.size() / 2;
        auto shown = pixels_of(job.canvas.data(), job.columns, cells, 0, job.rows, job.look, width, true);
        auto hidden = pixels_of(job.canvas.data(), job.columns, cells, 0, job.rows, job.look, width, false);
        // Cells with the blink bit that show nothing either way: a still PNG.
        if (shown == hidden)
            return platform::png::write_png(file, shown.data(), width, height, width, job.scale, error,
                                            job.look.colours);
        animation.add(shown.data(), width, 0, 0, width, height, num, den);
        animation.add(hidden.data(), width, 0, 0, width, height, num, den);
        return animation.write(file, 0, error, job.look.colours);
    }
    // From the cleared canvas, each change drawn over the frames before it.
    std::vector<std::uint8_t> blank(static_cast<std::size_t>(width * height), 0);
    std::uint64_t shown_from = 0;
    animation.add(blank.data(), width, 0, 0, width, height, 0, 1);
    for (const Change& change : job.changes) {
        int count = change.row_count;
        if (change.first_row >= job.rows) continue;
        count = std::min(count, job.rows - change.first_row);
        platform::png::animation::Animation::delay_of_frames(change.frame - shown_from, num, den);
        animation.set_last_delay(num, den);
        shown_from = change.frame;
        std::vector<std::uint8_t> cells(static_cast<std::size_t>(change.row_count) * platform::pc::video::ROW_BYTES);
        uLongf size = static_cast<uLongf>(cells.size());
        if (uncompress(cells.data(), &size, change.cells.data(), static_cast<uLong>(change.cells.size())) != Z_OK) {
            error = "a frame of the playback was lost";
            return false;
        }
        auto pixels =
            pixels_of(cells.data(), platform::pc::video::COLUMNS, cells.size() / 2, 0, count, job.look, width, true);
        animation.add(pixels.data(), width, 0, change.first_row * job.look.char_height, width,
                      count * job.look.char_height, 0, 1);
    }
    platform::png::animation::Animation::delay_of_frames(LAST_FRAME_FRAMES, num, den);
    animation.set_last_delay(num, den);
    return animation.write(file, 1, error, job.look.colours);
}

// Writes the canvas's first `rows` rows to `path` as a PNG, a text row at a
// time. The file has its name only once it is whole, so that a failure or
// an interruption leaves none and a reader never sees half a PNG.
// `canvas` is a copy of the text memory.
bool write_file(const std::string& path, const Job& job) {
    const std::uint8_t* canvas = job.canvas.data();
    const Look& look = job.look;
    int rows = job.rows;
    int scale = job.scale;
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
    if (job.blink_phases || job.played) {
        // An animation is written whole at its end, as its frame count comes first.
        bool ok = write_animation(file.stream, job, error);
        if (!ok) {
            // The write that failed left its errno: said as a still PNG's is.
            if (std::ferror(file.stream) != 0 && errno != 0) error = output_file::reason(errno);
            output_file::discard(file);
        } else {
            ok = output_file::finish(file, error);
        }
        if (!ok) say("cannot write " + path + ": " + error);
        return ok;
    }
    raster::Style style;
    style.char_width = look.char_width;
    int width = job.columns * look.char_width;
    std::vector<std::uint8_t> band(static_cast<std::size_t>(width * look.char_height));
    platform::png::PngWriter writer;
    bool ok = writer.begin(file.stream, width, rows * look.char_height, scale, look.colours);
    for (int row = 0; ok && row < rows; ++row) {
        raster::draw_cells(canvas, job.columns, job.canvas.size() / 2, row, 1, look.char_height, look.blink_enabled,
                           style, {band.data(), width, look.char_height, width}, font);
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
        if (!write_file(job.output, job)) all_written_ = false;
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

// Whether a cell of the first `rows` rows has the blink bit.
bool has_blink_bit(const std::vector<std::uint8_t>& canvas) {
    for (std::size_t i = 1; i < canvas.size(); i += 2)
        if ((canvas[i] & platform::pc::display::BLINK_BIT) != 0) return true;
    return false;
}

// A display on a virtual clock that keeps, frame by frame, the rows of
// text memory each latched frame shows changed: the playback of --baud.
class Recorder : public platform::pc::display::Display {
public:
    Recorder() : last_(platform::pc::video::TEXT_MEMORY_BYTES, 0) {}

    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool) override {
        // Nothing waits for a key in a playback; a wait for ever is a frame.
        if (deadline_ns == platform::pc::display::FOREVER_NS) deadline_ns = now_ns_ + platform::pc::display::FRAME_NS;
        if (deadline_ns > now_ns_) now_ns_ = deadline_ns;
    }
    void present(const platform::pc::display::Frame& frame) override {
        frames_ = frame.number + 1;
        take(frame.text_memory, frames_);
    }
    void event(platform::pc::display::Event, unsigned) override {}
    void shutdown(int) override {}

    // What the playback drew after the last frame, shown at the next.
    std::vector<Change> finish(const std::uint8_t* memory) {
        take(memory, frames_ + 1);
        return std::move(changes_);
    }

private:
    // The rows of `memory` that differ from the last frame's, shown from `frame` on.
    void take(const std::uint8_t* memory, std::uint64_t frame) {
        constexpr int ROW = platform::pc::video::ROW_BYTES;
        int first = -1, last = -1;
        for (int row = 0; row < static_cast<int>(services::picture::SEED_ROWS); ++row) {
            if (std::memcmp(memory + row * ROW, last_.data() + row * ROW, ROW) == 0) continue;
            if (first < 0) first = row;
            last = row;
        }
        if (first < 0) return;
        auto bytes = static_cast<uLong>((last + 1 - first) * ROW);
        Change change{frame, first, last + 1 - first, std::vector<std::uint8_t>(compressBound(bytes))};
        uLongf size = static_cast<uLongf>(change.cells.size());
        compress2(change.cells.data(), &size, memory + first * ROW, bytes, 1);
        change.cells.resize(size);
        std::memcpy(last_.data() + first * ROW, memory + first * ROW, bytes);
        changes_.push_back(std::move(change));
    }

    std::int64_t now_ns_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> last_;
    std::vector<Change> changes_;
};

// The picture played at `bps` on the virtual clock, as the viewer plays it
// (its music too, unheard), frame by frame.
std::vector<Change> play(const std::string& picture, std::uint32_t bps) {
    Recorder recorder;
    shell::power_on_keeping_dos(&recorder);
    // The playback's frames are text memory's: the seed's canvas, 80 columns.
    services::picture::set_seed_canvas(true);
    ansi::canvas::canvas_init();
    services::video_modes::clear_canvas();
    services::session::state.playback_bps = bps;
    viewer::playback::choose(picture);
    viewer::loader::load_picture(picture);
    (void)viewer::playback::finish();
    auto changes = recorder.finish(video::text_memory());
    shell::power_on_keeping_dos(nullptr);  // no display, no clock: the next picture loads at once
    return changes;
}

// Loads the picture and hands its canvas to the writers. False when it
// cannot be read.
bool render_one(const RenderOptions& options, const std::string& picture, const std::string& output, Writers& writers) {
    if (!load(picture, options.seed_canvas)) return false;
    Job job;
    job.look = look_for(options);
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
    // Every row drawn at the picture's width; the ones below, to a screen's, are black.
    job.columns = store.width;
    std::size_t bytes = std::size_t{store.rows} * store.width * services::picture::CELL_BYTES;
    const std::uint8_t* first = services::picture::row_cells(1);
    if (first != nullptr) job.canvas.assign(first, first + bytes);
    job.blink_phases = job.look.blink_enabled && has_blink_bit(job.canvas);
    if (options.baud != 0) {
        job.played = true;
        job.changes = play(picture, options.baud);
    }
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
