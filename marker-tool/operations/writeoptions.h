#pragma once

// Which memories the write, erase and verify actions touch (the "WriteOptions" settings).
// The session owns one; the planner, writer and verifier read it at each plan, so a change
// (the Options dialog, an import that turns Write Config off) holds for the next operation.
struct WriteOptions
{
    bool writeFlash = true;
    bool writeConfig = false;
    bool writeEeprom = true;

    // The options a planner built without any follows: the defaults above.
    static const WriteOptions &defaults()
    {
        static const WriteOptions standard;
        return standard;
    }
};
