#include "formats/slots.h"

#include <algorithm>

namespace formats::slots {

SlotsState state;

void reset() { state = SlotsState{}; }

const sink::Palette DEFAULT_PALETTE = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

namespace {

constexpr int SLOTS = sink::PALETTE_COLOURS;
constexpr int BACKGROUND_SLOTS = 8;  // with blink on
constexpr int KMEANS_ROUNDS = 8;

std::uint32_t key_of(sink::Dac c) { return std::uint32_t{c.red} << 12 | std::uint32_t{c.green} << 6 | c.blue; }
sink::Dac colour_of(std::uint32_t key) {
    return {static_cast<std::uint8_t>(key >> 12 & 0x3F), static_cast<std::uint8_t>(key >> 6 & 0x3F),
            static_cast<std::uint8_t>(key & 0x3F)};
}

// The table entry of a key, or the empty one where it would go (nullptr
// when the table holds CAPACITY colours and this is not one of them).
Entry* find(std::uint32_t key, bool insert) {
    std::uint32_t i = (key * 2654435761u) >> 19;  // 13 bits: TABLE_SIZE
    for (;;) {
        Entry& e = state.table[i];
        if (e.key == key) return &e;
        if (e.key == EMPTY) {
            if (!insert || state.distinct >= CAPACITY) return nullptr;
            e.key = key;
            state.order[state.distinct++] = static_cast<std::uint16_t>(i);
            return &e;
        }
        i = (i + 1) % TABLE_SIZE;
    }
}

// Weighted squared distance: the eye takes green most, blue least.
std::uint32_t distance(sink::Dac a, sink::Dac b) {
    int dr = a.red - b.red;
    int dg = a.green - b.green;
    int db = a.blue - b.blue;
    return static_cast<std::uint32_t>(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

bool is_background(const Entry& e) { return e.background_cells != 0 || e.key == 0; }

// Each colour a slot of its own: a default colour keeps its own register
// where it can, so that the picture's plain cells look as they always do.
bool choose_exact() {
    int backgrounds = 0;
    for (int i = 0; i < state.distinct; ++i) backgrounds += is_background(state.table[state.order[i]]) ? 1 : 0;
    if (state.overflowed || state.distinct > SLOTS || (!state.ice && backgrounds > BACKGROUND_SLOTS)) return false;
    bool taken[SLOTS] = {};
    bool placed[CAPACITY] = {};
    state.palette = DEFAULT_PALETTE;
    for (int i = 0; i < state.distinct; ++i) {
        Entry& e = state.table[state.order[i]];
        for (int s = 0; s < SLOTS; ++s) {
            if (taken[s] || key_of(DEFAULT_PALETTE.colours[s]) != e.key) continue;
            if (!state.ice && is_background(e) && s >= BACKGROUND_SLOTS) continue;
            e.slot = static_cast<std::uint8_t>(s);
            taken[s] = placed[i] = true;
            break;
        }
    }
    // Backgrounds first, into the low slots; then the rest anywhere free.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < state.distinct; ++i) {
            Entry& e = state.table[state.order[i]];
            if (placed[i] || (pass == 0 && !is_background(e))) continue;
            int s = 0;
            while (taken[s]) ++s;  // there is room: distinct <= SLOTS
            e.slot = static_cast<std::uint8_t>(s);
            state.palette.colours[s] = colour_of(e.key);
            taken[s] = placed[i] = true;
        }
    }
    return true;
}

// Which cells a colour's weight counts.
enum Weight : std::uint8_t { ALL, FOREGROUND, BACKGROUND };

std::uint64_t weight_of(const Entry& e, Weight w) {
    switch (w) {
    case FOREGROUND: return e.foreground_cells;
    case BACKGROUND: return e.background_cells;
    default: return std::uint64_t{e.foreground_cells} + e.background_cells + 1;
    }
}

std::uint8_t channel(std::uint32_t key, int c) { return static_cast<std::uint8_t>(key >> (12 - 6 * c) & 0x3F); }

void set_mean(int slot, const std::uint64_t (&sum)[3], std::uint64_t weight) {
    if (weight == 0) return;
    state.palette.colours[slot] = {static_cast<std::uint8_t>((sum[0] + weight / 2) / weight),
                                   static_cast<std::uint8_t>((sum[1] + weight / 2) / weight),
                                   static_cast<std::uint8_t>((sum[2] + weight / 2) / weight)};
}

// Median cut of the entries order[first, last) into at most `boxes` boxes,
// whose weighted means become palette colours from `slot` on.
void median_cut(int first, int last, int boxes, Weight w, int& slot) {
    if (boxes <= 1 || last - first <= 1) {
        std::uint64_t sum[3] = {};
        std::uint64_t weight = 0;
        for (int i = first; i < last; ++i) {
            const Entry& e = state.table[state.order[i]];
            for (int c = 0; c < 3; ++c) sum[c] += weight_of(e, w) * channel(e.key, c);
            weight += weight_of(e, w);
        }
        if (weight != 0) set_mean(slot++, sum, weight);
        return;
    }
    int low[3] = {63, 63, 63};
    int high[3] = {0, 0, 0};
    std::uint64_t total = 0;
    for (int i = first; i < last; ++i) {
        const Entry& e = state.table[state.order[i]];
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min<int>(low[c], channel(e.key, c));
            high[c] = std::max<int>(high[c], channel(e.key, c));
        }
        total += weight_of(e, w);
    }
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (high[c] - low[c] > high[widest] - low[widest]) widest = c;
    // Ties go by the whole colour, then by the entry: the order, and so the
    // palette, is the same whichever library's sort runs (the WebAssembly
    // build's breaks ties unlike the host's).
    std::sort(state.order + first, state.order + last, [widest](std::uint16_t a, std::uint16_t b) {
        auto ca = channel(state.table[a].key, widest);
        auto cb = channel(state.table[b].key, widest);
        if (ca != cb) return ca < cb;
        if (state.table[a].key != state.table[b].key) return state.table[a].key < state.table[b].key;
        return a < b;
    });
    // Split at the weighted median, each half getting boxes as it has entries.
    int left_boxes = boxes / 2;
    std::uint64_t half = total * static_cast<std::uint64_t>(left_boxes) / static_cast<std::uint64_t>(boxes);
    std::uint64_t seen = 0;
    int split = first + 1;
    for (int i = first; i < last - 1; ++i) {
        seen += weight_of(state.table[state.order[i]], w);
        split = i + 1;
        if (seen >= half) break;
    }
    left_boxes = std::min(left_boxes, split - first);
    median_cut(first, split, left_boxes, w, slot);
    median_cut(split, last, boxes - left_boxes, w, slot);
}

std::uint8_t nearest_in(sink::Dac colour, int first, int end) {
    std::uint8_t best = static_cast<std::uint8_t>(first);
    std::uint32_t best_distance = UINT32_MAX;
    for (int s = first; s < end; ++s) {
        std::uint32_t d = distance(colour, state.palette.colours[s]);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<std::uint8_t>(s);
        }
    }
    return best;
}

// The nearest of the first `slots` registers.
std::uint8_t nearest(sink::Dac colour, int slots) { return nearest_in(colour, 0, slots); }

// Chooses the colours of slots [first, first + count) for the colours that
// weigh under `w` (black left out: it has slot 0): median cut, then rounds
// of k-means in which black pulls its own share. Slots left over copy black.
void quantise(int first, int count, Weight w) {
    int used = 0;
    for (int i = 0; i < state.distinct; ++i) {
        const Entry& e = state.table[state.order[i]];
        if (e.key != 0 && weight_of(e, w) != 0) std::swap(state.order[i], state.order[used++]);
    }
    int end = first;
    median_cut(0, used, count, w, end);
    for (int round = 0; round < KMEANS_ROUNDS; ++round) {
        std::uint64_t sum[SLOTS][3] = {};
        std::uint64_t weight[SLOTS] = {};
        for (int i = 0; i < used; ++i) {
            const Entry& e = state.table[state.order[i]];
            sink::Dac c = colour_of(e.key);
            std::uint8_t s = nearest_in(c, first, end);
            // A colour nearer black than any slot of this group stays with black.
            if (distance(c, state.palette.colours[0]) < distance(c, state.palette.colours[s])) continue;
            for (int k = 0; k < 3; ++k) sum[s][k] += weight_of(e, w) * channel(e.key, k);
            weight[s] += weight_of(e, w);
        }
        for (int s = first; s < end; ++s) set_mean(s, sum[s], weight[s]);
    }
    for (int s = end; s < first + count; ++s) state.palette.colours[s] = state.palette.colours[0];
}

void choose_nearest() {
    state.palette = sink::Palette{};  // black in slot 0
    if (state.ice) {
        quantise(1, SLOTS - 1, ALL);
    } else {
        // With blink on, backgrounds are chosen for slots 1-7 and
        // foregrounds for 8-15; a foreground may take any of the 16.
        quantise(1, BACKGROUND_SLOTS - 1, BACKGROUND);
        quantise(BACKGROUND_SLOTS, SLOTS - BACKGROUND_SLOTS, FOREGROUND);
    }
    for (int i = 0; i < state.distinct; ++i) {
        Entry& e = state.table[state.order[i]];
        e.slot = nearest(colour_of(e.key), !state.ice && is_background(e) ? BACKGROUND_SLOTS : SLOTS);
    }
}

}  // namespace

void count(sink::Dac colour, bool background, std::uint32_t cells) {
    Entry* e = find(key_of(colour), true);
    if (e == nullptr) {
        state.overflowed = true;
        return;
    }
    std::uint32_t& n = background ? e->background_cells : e->foreground_cells;
    n = n > UINT32_MAX - cells ? UINT32_MAX : n + cells;
}

void choose(bool ice) {
    state.ice = ice;
    (void)find(0, true);  // black, the colour of undrawn cells, is always one of them
    state.exact = choose_exact();
    if (!state.exact) choose_nearest();
    state.chosen = true;
}

std::uint8_t slot(sink::Dac colour, bool background) {
    const Entry* e = find(key_of(colour), false);
    if (e != nullptr && state.chosen) {
        // A colour counted only as a foreground may still be met as a
        // background in the drawing pass: then it must be in a low slot.
        if (!background || state.ice || e->slot < BACKGROUND_SLOTS) return e->slot;
    }
    return nearest(colour, background && !state.ice ? BACKGROUND_SLOTS : SLOTS);
}

const sink::Palette& palette() { return state.palette; }
bool exact() { return state.exact; }
int distinct() { return state.distinct; }

}  // namespace formats::slots
