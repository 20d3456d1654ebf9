/*
 * Records an interrupt signal in an atomic flag, which interruptRequested reads, and restores the
 * default action so the next signal ends the process.
 */
#include "interruption.h"

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int signal)
{
    g_interrupted = true;
    std::signal(signal, SIG_DFL);
}
} // namespace

void installInterruptHandler()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested()
{
    return g_interrupted;
}
