// The picture store: cells at the picture's width, the bounds that skip a
// cell, the clear of what the last picture used, the seed's canvas in text
// memory, and the rows drawn through to text memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/pc/video.h"
#include "services/picture.h"
#include "shell/power_on.h"

namespace {

namespace picture = services::picture;
namespace video = platform::pc::video;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override { shell::power_on(nullptr); }
    void TearDown() override { picture::reset(); }
    // character << 8 | attribute of a 1-based cell of the store
    static int cell(int column, std::uint32_t row) {
        const std::uint8_t* cells = picture::row_cells(row);
        if (cells == nullptr) return -1;
        return cells[(column - 1) * 2] << 8 | cells[(column - 1) * 2 + 1];
    }
};

TEST_F(PictureTest, RowsAreThePicturesWidthAndCellsOutsideAreSkipped) {
    picture::begin(160);
    EXPECT_EQ(picture::state.width, 160);
    EXPECT_EQ(picture::state.row_limit, picture::CAPACITY_CELLS / 160);
    picture::put_cell(160, 1, 'a', 0x1F);
    picture::put_cell(1, 2, 'b', 0x2E);
    picture::put_cell(161, 1, 'x', 0x07);  // past the width: not the next row's first cell
    picture::put_cell(0, 3, 'x', 0x07);
    picture::put_cell(3, 0, 'x', 0x07);
    picture::put_cell(1, picture::state.row_limit + 1, 'x', 0x07);
    EXPECT_EQ(cell(160, 1), 'a' << 8 | 0x1F);
    EXPECT_EQ(cell(1, 2), 'b' << 8 | 0x2E);
    EXPECT_EQ(cell(2, 2), 0);
    EXPECT_EQ(picture::state.used_bytes, 161u * 2);
    EXPECT_EQ(cell(1, picture::state.row_limit), 0);
    EXPECT_EQ(picture::row_cells(picture::state.row_limit + 1), nullptr);
    EXPECT_EQ(picture::row_cells(0), nullptr);

    picture::set_rows(picture::state.row_limit + 5);
    EXPECT_EQ(picture::state.rows, picture::state.row_limit);
}

TEST_F(PictureTest, WidthsOfNoneAndPastTheOffsetRegistersReachAreBounded) {
    // Past 510 the lines wrap where the picture says, the store keeps 510.
    const struct {
        std::uint16_t asked, width, line_width;
    } cases[] = {{0, 80, 80}, {1, 1, 1}, {80, 80, 80}, {510, 510, 510}, {511, 510, 511}, {1450, 510, 1450}};
    for (const auto& c : cases) {
        picture::begin(c.asked);
        EXPECT_EQ(picture::state.width, c.width) << c.asked;
        EXPECT_EQ(picture::state.line_width, c.line_width) << c.asked;
    }
    picture::put_cell(511, 1, 'x', 7);  // a column the store cuts
    EXPECT_EQ(picture::state.used_bytes, 0u);
    // At the widths art is made at, the store holds at least 100,000 rows.
    picture::begin(160);
    EXPECT_GE(picture::state.row_limit, 100000u);
}

TEST_F(PictureTest, ANewPictureFindsTheLastOnesCellsZeroAndItsFlagsCleared) {
    picture::begin(100);
    for (std::uint32_t row = 1; row <= 300; ++row) picture::put_cell(100, row, 'q', 0x4F);
    picture::state.ice = true;
    picture::state.char_width = 8;
    picture::set_rows(300);
    picture::begin(80);
    EXPECT_EQ(picture::state.used_bytes, 0u);
    EXPECT_EQ(picture::state.rows, 0u);
    EXPECT_FALSE(picture::state.ice);
    EXPECT_EQ(picture::state.char_width, 0);
    // The same bytes seen at the new width: every one zero.
    for (std::uint32_t row = 1; row <= 400; ++row)
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(cell(column, row), 0) << column << "," << row;
}

TEST_F(PictureTest, TheSeedsCanvasIsTextMemoryEightyCellsARow) {
    picture::set_seed_canvas(true);
    picture::begin(160);  // the record's width does not count there
    EXPECT_EQ(picture::state.width, 80);
    EXPECT_EQ(picture::state.row_limit, picture::SEED_ROWS);
    std::memset(video::text_memory(), 0, video::TEXT_MEMORY_BYTES);
    picture::put_cell(80, 204, 'z', 0x71);
    picture::put_cell(64, 205, 'y', 0x71);  // the last cell of text memory
    picture::put_cell(65, 205, 'x', 0x71);  // past it: skipped
    EXPECT_EQ(video::text_memory()[(203 * 80 + 79) * 2], 'z');
    EXPECT_EQ(video::text_memory()[video::TEXT_MEMORY_BYTES - 2], 'y');
    EXPECT_EQ(picture::row_cells(205), nullptr);
}

TEST_F(PictureTest, CellsInTheMirroredRectangleAreDrawnThroughAtItsPitch) {
    picture::begin(100);
    std::uint8_t mirror[8 * 120 * 2] = {};
    // Rows 11-18 and columns 21-100 of the picture (0-based 10 and 20).
    picture::set_mirror(mirror, 120, 10, 8, 20, 90);
    picture::put_cell(100, 18, 'm', 0x1E);
    picture::put_cell(21, 11, 'k', 0x1E);
    for (auto [column, row] : {std::pair<std::uint16_t, std::uint32_t>{1, 12}, {20, 12}, {21, 10}, {21, 19}})
        picture::put_cell(column, row, 'n', 7);
    EXPECT_EQ(mirror[(7 * 120 + 79) * 2], 'm');
    EXPECT_EQ(mirror[(7 * 120 + 79) * 2 + 1], 0x1E);
    EXPECT_EQ(mirror[0], 'k');
    EXPECT_EQ(cell(1, 12), 'n' << 8 | 7);
    int set = 0;
    for (std::uint8_t b : mirror) set += b != 0;
    EXPECT_EQ(set, 4);
    EXPECT_EQ(picture::state.rows, 19u);  // the lowest row drawn
}

}  // namespace
