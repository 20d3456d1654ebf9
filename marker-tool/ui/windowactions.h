#pragma once

#include "connectionworkflow.h"

// Which of the window's actions are enabled.
struct ActionStates
{
    bool connect = false;
    bool disconnect = false;
    bool sync = false;
    bool abort = false;
    bool newFile = false;
    bool options = false;
    // The settings pages and Load Settings: no edits while an operation holds the marker (the
    // link serves the window's events meanwhile, and a sync would not write them).
    bool settingsEditable = false;
    // Read Device, Update Software, Erase Device, Verify, Download Custom Boot Screen.
    bool memoryActions = false;
};

// The window's own state of its actions, drawn from the connection it shows: the toggles of
// the checkable actions and the enable rules. "Sync Settings" is enabled by an edit while
// connected and disabled again by the sync, by any operation starting or ending, and by the
// marker being held in reset or let go. A sync that ends with an edit it did not write (one
// that arrived while it wrote) leaves it enabled.
class WindowActions
{
public:
    // Toggle states of the checkable actions.
    static bool connectOn(const ConnectionState &state) { return state.connectHeld(); }
    static bool breakResetOn(const ConnectionState &state)
    {
        return state.phase == LinkPhase::HeldInReset;
    }
    // The connection steps turn "Run Mode" off, and nothing of theirs turns it on.
    static bool runModeOn(const ConnectionState &) { return false; }

    // The person edited the settings (after the connection marked them unsynced).
    void noteEdited(const ConnectionState &state);
    // The connection changed.
    void noteStateChanged(const ConnectionState &state);
    // An operation on the marker started or ended.
    void noteBusyChanged() { m_syncEnabled = false; }

    bool syncEnabled() const { return m_syncEnabled; }
    ActionStates states(const ConnectionState &state, bool busy, bool newFileEnabled) const;

private:
    bool m_syncEnabled = false;
};
