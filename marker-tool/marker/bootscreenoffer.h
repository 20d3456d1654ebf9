#pragma once

class MarkerController;

// After a boot screen download: the marker shows a custom boot screen only while its "Custom
// Boot Screen" setting is on. When the marker holds it off, the person is asked whether to turn
// it on and Sync now; a No leaves the pages and the marker as they are and says what to do
// later. True when the setting was turned on and synced.
bool offerToShowBootScreen(MarkerController &controller);
