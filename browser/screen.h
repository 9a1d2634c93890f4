// The browser screen: the banner, the seven-row window onto the list, and
// its keys. Returns with the session's selected_name set to the chosen
// file's bare name or to the quit marker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/video.h"

namespace browser::screen {

constexpr int BANNER_ROWS = 15;
// 15 rows of 80 cells, as in text memory: 2,400 bytes.
constexpr std::size_t BANNER_BYTES = BANNER_ROWS * platform::pc::video::ROW_BYTES;
constexpr int WINDOW_ROWS = 7;
constexpr int WINDOW_FIRST_ROW = 18;  // screen rows 18 to 24
constexpr int WINDOW_COLUMN = 2;      // rows are written from screen column 2
constexpr std::size_t ROW_TEXT = 74;  // screen columns 2 to 75

// The logo drawn above the list, built from data/banner.ans.
extern const std::uint8_t BANNER_IMAGE[BANNER_BYTES];

void run_browser();

}  // namespace browser::screen
