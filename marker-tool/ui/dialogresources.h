#pragma once

// Registers the compiled-in images and help text. A static library's resources are dropped by
// the linker unless something refers to them; the dialogs call this, so do the window and
// main() when they live in such a library.
void loadDialogResources();
