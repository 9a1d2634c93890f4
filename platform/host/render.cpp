#include "platform/host/render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "platform/dos/dos.h"
#include "platform/host/options.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "platform/png/png_writer.h"
#include "platform/raster/raster.h"
#include "shell/session.h"
#include "viewer/loader.h"
#include "viewer/video_modes.h"

namespace platform::render {

namespace {

constexpr int MIN_ROWS = video::SCREEN_ROWS;                  // a whole screen, whatever the font
constexpr int CANVAS_ROWS = ansi::canvas::CANVAS_WHOLE_ROWS;  // the whole rows the canvas holds
constexpr int ROW_CELLS = video::COLUMNS;

// A picture's name may hold any byte: shown escaped, never acted on.
void say(const std::string& line) { std::fprintf(stderr, "b800: %s\n", options::escape_controls(line).c_str()); }

// How the picture is to be drawn: the options, else its SAUCE record.
struct Look {
    int char_width = 9;
    int char_height = 16;
    bool blink_enabled = true;
};

Look look_for(const RenderOptions& options) {
    Look look;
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
    say(picture + ": " + dos_error_text(error));
    return false;
}

// The canvas as view_picture leaves it after loading: the PC and the
// interpreter at their start, the canvas cleared, the picture drawn.
// Returns the highest row the picture reached.
int load(const std::string& picture) {
    video::reset();
    console::reset();
    ansi::canvas::reset();
    ansi::canvas::canvas_init();
    ansi::parser::reset();
    ansi::commands::reset();
    viewer::loader::reset();
    viewer::video_modes::clear_canvas();
    shell::session::state.selected_name.assign(picture);
    viewer::loader::load_picture();
    dos::take_pending_error();
    return ansi::canvas::state.highest_row;
}

// Writes `pixels` to `path` through a temporary file beside it, so that a
// failure leaves no file and a reader never sees half a PNG.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& pixels, int width, int height, int scale) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        say("cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    std::string error;
    bool ok = file != nullptr && png_writer::write_png(file, pixels.data(), width, height, width, scale, error);
    if (file == nullptr) {
        error = std::strerror(errno);
        close(fd);
    } else if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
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

bool render_one(const RenderOptions& options, const std::string& picture, const std::string& output) {
    if (!readable(picture)) return false;
    int highest_row = load(picture);
    Look look = look_for(options);
    if (highest_row > CANVAS_ROWS)
        say(picture + ": taller than the canvas, cut after row " + std::to_string(CANVAS_ROWS) +
            " as the viewer cuts it");
    int rows = std::clamp(highest_row, MIN_ROWS, CANVAS_ROWS);
    raster::Style style;
    style.char_width = look.char_width;
    int width = raster::screen_width(style);
    int height = rows * look.char_height;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    raster::draw_rows(video::text_memory(), 0, rows, look.char_height, look.blink_enabled, style,
                      {pixels.data(), width, height, width});
    return write_file(output, pixels, width, height, options.scale);
}

bool is_directory_target(const std::string& output) {
    std::error_code error;
    return output.back() == '/' || std::filesystem::is_directory(output, error);
}

// DIR/NAME.png for one picture of a batch. Pictures of one name (FILE_ID.ANS
// beside FILE_ID.DIZ, one name in two folders) must not share a file, which
// the later one would replace: it gets NAME-2.png, NAME-3.png..., the first
// that no picture written earlier in the batch has.
std::string batch_output(std::string directory, const std::string& picture, const std::set<std::string>& taken) {
    if (directory.back() != '/') directory += '/';
    std::string stem = std::filesystem::path(picture).stem().string();
    std::string output = directory + stem + ".png";
    for (int n = 2; taken.count(output) != 0; ++n) output = directory + stem + "-" + std::to_string(n) + ".png";
    return output;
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
    bool all_done = true;
    std::set<std::string> taken;  // the files this batch has written
    for (const std::string& picture : pictures) {
        std::string output = many ? batch_output(options.output, picture, taken) : options.output;
        bool done = render_one(options, picture, output);
        if (done && many) {
            std::string plain = batch_output(options.output, picture, {});
            if (output != plain)
                say(picture + ": written as " + output + ", since " + plain + " holds an earlier picture");
            taken.insert(output);
        }
        all_done &= done;
    }
    return all_done ? 0 : 1;
}

}  // namespace platform::render
