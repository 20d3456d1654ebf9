#pragma once

// What an operation's progress counts: erase blocks while erasing or comparing block CRCs,
// bytes while reading or writing memory. A person's display names the unit, and gives a rate
// only for bytes.
enum class ProgressUnit { Bytes, Blocks };
