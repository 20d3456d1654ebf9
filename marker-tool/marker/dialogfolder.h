#pragma once

#include <QString>

// Where the file dialogs start: the person's documents folder, or the home folder while there
// is none. A file dialog told to start in a folder that does not exist opens in the working
// folder instead, where the name it proposes ("untitled.txt") is saved by one Enter.
QString dialogStartFolder();
