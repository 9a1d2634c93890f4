// Placeholder so the tree links; the file services replace it.
#include "platform/dos.h"

namespace platform::dos {
namespace { std::uint16_t pending = 0; SearchResult result; std::vector<std::string> args; }
bool map_drive(char, const std::string&) { return false; }
void set_arguments(const std::vector<std::string>& a) { args = a; }
void start_in_host_directory() {}
void reset() {}
std::uint16_t pending_io_error() { return pending; }
std::uint16_t take_pending_error() { auto p = pending; pending = 0; return p; }
void get_current_directory(PathText& out) { out.assign("C:\\"); }
void set_current_directory(std::string_view) {}
void search_first(std::string_view, std::uint8_t) {}
void search_next() {}
std::uint16_t search_status() { return 18; }
const SearchResult& search_result() { return result; }
std::int32_t drive_capacity(std::uint8_t d) { return d == 3 ? 1000000 : -1; }
void split_path(std::string_view, PathText& d, Bounded<8>& n, Bounded<4>& e) { d.clear(); n.clear(); e.clear(); }
std::uint16_t argument_count() { return static_cast<std::uint16_t>(args.size()); }
void argument_text(std::uint16_t n, PathText& out) { out.assign(n >= 1 && n <= args.size() ? args[n - 1] : ""); }
void open_raw(RawFile&, std::string_view, std::uint8_t) { pending = 2; }
std::uint32_t raw_size(RawFile&) { return 0; }
void seek_raw(RawFile&, std::uint32_t) {}
std::uint16_t read_raw(RawFile&, std::uint8_t*, std::uint16_t) { return 0; }
void close_raw(RawFile&) {}
void open_text(TextStream&, std::string_view) { pending = 2; }
void close_text(TextStream&) { pending = 103; }
bool at_end(TextStream&) { return true; }
bool at_line_end(TextStream&) { return true; }
std::uint8_t read_char(TextStream&) { return 0x1A; }
void skip_line(TextStream&) {}
}  // namespace platform::dos
