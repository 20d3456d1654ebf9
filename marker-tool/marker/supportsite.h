#pragma once

// Where owners find help and software updates; named by the About box and the outdated
// firmware warning.
constexpr char SupportSite[] = "support.tessary.example";
