// The program's frame: start-up, the command-line argument, the alternation
// of browser and viewer, and the restore at the end.
#pragma once

namespace shell {

// The entry: never returns; ends the process with exit code 0 (255 after
// Ctrl-Break, through the console).
[[noreturn]] void run_shell();

// Start-up and the command-line step. Returns only when the browse loop is
// to run; on the single-file path it ends the process itself.
void initialise_shell();

// Video mode, current directory and cursor back as they were at start.
void restore_on_exit();

// True when the drive named by `letter` reports a capacity above 0.
bool drive_present(char letter);

}  // namespace shell
