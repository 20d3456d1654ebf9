#pragma once

// Ctrl-C asks the running operations to stop at their next packet boundary, so the marker is
// left between two packets, never inside one; a second Ctrl-C ends the program at once.
void installInterruptHandler();
bool interruptRequested();
