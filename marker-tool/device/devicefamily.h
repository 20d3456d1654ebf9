#pragma once

#include "familytraits.h"

// Family codes as the bootloader reports them and the device database stores them (FAMILYID).
// Any other code behaves as Family16. The link owns the numbers; the device model names them
// DeviceFamily so that both layers always agree.
namespace DeviceFamily {
using Code = FamilyCodes::Code;
using enum FamilyCodes::Code;
using FamilyCodes::addressesPerWord;
using FamilyCodes::blankWord;
using FamilyCodes::bytesPerWireWord;
}
