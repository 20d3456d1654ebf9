#pragma once

// Which memories the write, erase and verify actions touch (the "WriteOptions" settings).
struct WriteOptions
{
    bool writeFlash = true;
    bool writeConfig = false;
    bool writeEeprom = true;
};
