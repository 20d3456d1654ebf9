#pragma once

// Family codes as the bootloader reports them and the device database stores them (FAMILYID).
// Any other code behaves as Family16.
namespace DeviceFamily {
enum Code : int {
    Family14 = 2,
    Family16 = 4,
    Family24 = 5,
    Family32 = 8,
};
}
