#include "tests/support/dos_reads.h"

#include <memory>

namespace harness {

namespace dos = platform::dos;

std::vector<std::string> search_all(std::string_view pattern, std::uint8_t mask) {
    std::vector<std::string> out;
    dos::search_first(pattern, mask);
    while (dos::search_status() == dos::ERROR_NONE) {
        std::string name(dos::search_result().name.view());
        if ((dos::search_result().attribute & dos::ATTR_DIRECTORY) != 0) name += '\\';
        out.push_back(name);
        dos::search_next();
    }
    return out;
}

std::string text_of(std::string_view name) {
    auto stream = std::make_unique<dos::TextStream>();
    dos::open_text(*stream, name);
    if (auto error = dos::take_pending_error(); error != 0) return "<" + std::to_string(error) + ">";
    std::string out;
    while (!dos::at_end(*stream)) out.push_back(static_cast<char>(dos::read_char(*stream)));
    dos::close_text(*stream);
    if (auto error = dos::take_pending_error(); error != 0) return "<" + std::to_string(error) + ">";
    return out;
}

}  // namespace harness
