#pragma once

// The width in columns of the terminal standard error writes to; 0 when it is no terminal or
// does not tell. Asked anew each time, so a window resized meanwhile counts.
int standardErrorColumns();
