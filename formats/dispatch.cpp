#include "formats/dispatch.h"

#include "formats/artworx.h"
#include "formats/binary_text.h"
#include "formats/ice_draw.h"
#include "formats/tundra.h"
#include "formats/xbin.h"

namespace formats::dispatch {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool extension_is(std::string_view name, std::string_view extension) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view own = name.substr(dot + 1);
    if (own.size() != extension.size()) return false;
    for (std::size_t i = 0; i < own.size(); ++i)
        if (upper(own[i]) != extension[i]) return false;
    return true;
}

// A format with a header is taken only when the header is there.
Format checked(Format format, const std::uint8_t* first, std::uint32_t n) {
    switch (format) {
    case Format::XBIN: return xbin::recognise(first, n) ? format : Format::ANSI;
    case Format::ICE_DRAW: return ice_draw::recognise(first, n) ? format : Format::ANSI;
    case Format::TUNDRA: return tundra::recognise(first, n) ? format : Format::ANSI;
    default: return format;
    }
}

struct ByExtension {
    std::string_view extension;
    Format format;
};
constexpr ByExtension EXTENSIONS[] = {
    {"XB", Format::XBIN},    {"BIN", Format::BINARY_TEXT}, {"ADF", Format::ARTWORX}, {"IDF", Format::ICE_DRAW},
    {"TND", Format::TUNDRA}, {"PCB", Format::PCBOARD},     {"AVT", Format::AVATAR},
};

}  // namespace

Format identify(const Described& sauce, std::string_view name, const std::uint8_t* first, std::uint32_t n) {
    if (sauce.present) {
        if (sauce.data_type == DATA_TYPE_BINARY_TEXT) return Format::BINARY_TEXT;
        if (sauce.data_type == DATA_TYPE_XBIN) return checked(Format::XBIN, first, n);
        if (sauce.data_type == DATA_TYPE_CHARACTER) {
            if (sauce.file_type == FILE_TYPE_PCBOARD) return Format::PCBOARD;
            if (sauce.file_type == FILE_TYPE_AVATAR) return Format::AVATAR;
            if (sauce.file_type == FILE_TYPE_TUNDRA) return checked(Format::TUNDRA, first, n);
        }
    }
    for (const auto& e : EXTENSIONS)
        if (extension_is(name, e.extension)) return checked(e.format, first, n);
    return Format::ANSI;
}

bool is_binary(Format format) {
    return format != Format::ANSI && format != Format::PCBOARD && format != Format::AVATAR;
}

std::uint32_t sauce_columns(const Described& sauce, Format format) {
    if (!sauce.present) return 0;
    if (format == Format::BINARY_TEXT)
        return sauce.data_type == DATA_TYPE_BINARY_TEXT ? std::uint32_t{sauce.file_type} * 2 : 0;
    return sauce.data_type == DATA_TYPE_CHARACTER ? sauce.tinfo1 : 0;
}

bool read(Format format, const Described& sauce, const input::Source& source, const sink::Sink& sink) {
    switch (format) {
    case Format::BINARY_TEXT: binary_text::read(source, sink, sauce_columns(sauce, format)); return true;
    case Format::XBIN: return xbin::read(source, sink);
    case Format::ARTWORX: artworx::read(source, sink); return true;
    case Format::ICE_DRAW: return ice_draw::read(source, sink);
    case Format::TUNDRA: return tundra::read(source, sink, sauce_columns(sauce, format));
    default: return false;
    }
}

}  // namespace formats::dispatch
