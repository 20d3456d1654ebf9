#include "windowactions.h"

void WindowActions::noteEdited(const ConnectionState &state)
{
    if (state.connected)
        m_syncEnabled = state.settingsWritable;
}

void WindowActions::noteStateChanged(const ConnectionState &state)
{
    if (state.phase != LinkPhase::InBootloader || state.settingsSynced)
        m_syncEnabled = false;
}

ActionStates WindowActions::states(const ConnectionState &state, bool busy,
                                   bool newFileEnabled) const
{
    const bool inBootloader = state.phase == LinkPhase::InBootloader;
    ActionStates a;
    a.connect = !inBootloader && !busy;
    a.disconnect = inBootloader && !busy;
    a.memoryActions = inBootloader && !busy && state.profileKnown;
    a.sync = m_syncEnabled;
    a.abort = busy;
    a.newFile = newFileEnabled && !busy;
    a.options = !busy;
    return a;
}
