// The port the local server had last time, kept in the data folder, so the
// app window comes back on the same address and finds what the browser
// keeps per address (the copy of unsaved work) after a restart.
#pragma once

namespace kivo {

// The port remembered for this data folder (".port"), or 0 when none is
// remembered or the file holds no port from 1 to 65535.
int rememberedPort();

// Remembers the port for the next start; written atomically, readable by the
// user only. A failure is ignored: the next start then lets the system choose.
void rememberPort(int port);

}  // namespace kivo
