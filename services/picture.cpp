#include "services/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/video.h"

namespace services::picture {

PictureState state;

namespace {

namespace video = platform::pc::video;

// The store itself, kept out of the state struct: a reset assigns the
// state, and assigning 32 MB would touch every page of it.
std::uint8_t store[CAPACITY_CELLS * CELL_BYTES];

constexpr std::size_t SEED_CELLS = video::TEXT_MEMORY_BYTES / CELL_BYTES;

// Zero again what the last picture wrote, and no further.
void clear_used() {
    if (!state.seed_canvas && state.used_bytes > 0) std::memset(store, 0, state.used_bytes);
    state.used_bytes = 0;
}

}  // namespace

void reset() {
    clear_used();
    state = PictureState{};
    state.base = store;
}

void set_seed_canvas(bool on) {
    clear_used();
    state.seed_canvas = on;
    begin(DEFAULT_WIDTH);
}

void begin(std::uint16_t width) {
    clear_used();
    if (width == 0) width = DEFAULT_WIDTH;
    state.line_width = width;
    if (width > MAX_WIDTH) width = MAX_WIDTH;
    if (state.seed_canvas) {
        // The shell clears text memory before each picture, as the seed did.
        width = DEFAULT_WIDTH;
        state.line_width = DEFAULT_WIDTH;
        state.base = video::text_memory();
        state.capacity_cells = SEED_CELLS;
        state.row_limit = SEED_ROWS;
    } else {
        state.base = store;
        state.capacity_cells = CAPACITY_CELLS;
        state.row_limit = static_cast<std::uint32_t>(CAPACITY_CELLS / width);
    }
    state.width = width;
    state.rows = 0;
    state.ice = false;
    state.char_width = 0;
    set_mirror(nullptr, 0, 0, 0, 0, 0);
}

void put_cell(std::uint16_t column, std::uint32_t row, std::uint8_t character, std::uint8_t attribute) {
    if (column == 0 || column > state.width || row == 0 || state.base == nullptr) return;
    std::size_t cell = std::size_t{row - 1} * state.width + (column - 1u);
    if (cell >= state.capacity_cells) return;
    std::uint8_t* at = state.base + cell * CELL_BYTES;
    at[0] = character;
    at[1] = attribute;
    state.used_bytes = std::max(state.used_bytes, (cell + 1) * CELL_BYTES);
    if (row > state.rows) state.rows = std::min(row, state.row_limit);
    std::uint32_t in_row = row - 1 - state.mirror_row;  // wraps past the rectangle's ends
    std::uint32_t in_column = column - 1u - state.mirror_column;
    if (in_row < state.mirror_rows && in_column < state.mirror_columns) {
        std::uint8_t* shown = state.mirror + (std::size_t{in_row} * state.mirror_pitch + in_column) * CELL_BYTES;
        shown[0] = character;
        shown[1] = attribute;
    }
}

const std::uint8_t* row_cells(std::uint32_t row) {
    if (row == 0 || state.base == nullptr) return nullptr;
    std::size_t cell = std::size_t{row - 1} * state.width;
    if (cell + state.width > state.capacity_cells) return nullptr;
    return state.base + cell * CELL_BYTES;
}

void set_rows(std::uint32_t rows) { state.rows = std::min(rows, state.row_limit); }

void set_mirror(std::uint8_t* base, std::uint32_t pitch, std::uint32_t row, std::uint32_t rows, std::uint32_t column,
                std::uint32_t columns) {
    bool on = base != nullptr;
    state.mirror = base;
    state.mirror_pitch = on ? pitch : 0;
    state.mirror_row = on ? row : 0;
    state.mirror_rows = on ? rows : 0;
    state.mirror_column = on ? column : 0;
    state.mirror_columns = on ? std::min(columns, pitch) : 0;
}

}  // namespace services::picture
