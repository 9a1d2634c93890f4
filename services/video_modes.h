// The display operations of the viewer, browser and shell: blanking the
// canvas, the 80x50 and 80x25 displays, and hiding or showing the cursor.
// A service beneath the viewer and the browser alike (its own library, over
// the PC alone), so that the browser's 50-line switch calls no viewer code.
#pragma once

namespace services::video_modes {

void clear_canvas();         // every cell of the text memory 0000h
void set_fifty_line_mode();  // 400 scan lines, mode 3, 8x8 font: 50 rows
void set_text_mode_3();      // mode 3, 80x25
void hide_cursor();          // cursor shape 2020h
void show_cursor();          // cursor shape 0607h

}  // namespace services::video_modes
