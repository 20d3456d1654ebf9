/*
 * Keeps the one piece of action state the window cannot read off the connection, whether Sync is
 * enabled, and turns it with the connection and the busy flag into each action's enabled state.
 * noteEdited and noteStateChanged set or clear that flag; states() combines it, and while busy
 * every action but Abort is disabled.
 */
#include "windowactions.h"

void WindowActions::noteEdited(const ConnectionState &state)
{
    if (state.connected)
        m_syncEnabled = state.settingsWritable;
}

void WindowActions::noteStateChanged(const ConnectionState &state)
{
    // Out of the bootloader, or with the settings synced, Sync goes off; in the bootloader and
    // unsynced it changes only when an edit came during the sync, and then it follows noteEdited's
    // rule.
    if (state.phase != LinkPhase::InBootloader || state.settingsSynced)
        m_syncEnabled = false;
    else if (state.editedDuringSync)
        // A sync ended (after its busy hold) with an edit it did not write: Sync stays there
        // for it.
        m_syncEnabled = state.connected && state.settingsWritable;
}

ActionStates WindowActions::states(const ConnectionState &state, bool busy,
                                   bool newFileEnabled) const
{
    const bool inBootloader = state.phase == LinkPhase::InBootloader;
    ActionStates a;
    a.connect = !inBootloader && !busy;
    a.disconnect = inBootloader && !busy;
    // The memory actions also need a known device profile, not just the bootloader.
    a.memoryActions = inBootloader && !busy && state.profileKnown;
    a.sync = m_syncEnabled && !busy;
    a.abort = busy;
    a.newFile = newFileEnabled && !busy;
    a.options = !busy;
    a.settingsEditable = !busy;
    return a;
}
