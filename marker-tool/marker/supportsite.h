#pragma once

// Where people with a problem are sent: the About box and the outdated-firmware message.
constexpr char SupportSite[] = "support.tessary.example";
