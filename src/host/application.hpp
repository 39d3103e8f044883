// Start-up of the window application. `run` takes the data folder's instance
// lock (a second window on the same folder says so and ends), registers the
// host's services (native dialogs, the process, the setup hook, the command
// queue), builds the built-in application context, creates the one window
// and runs the event loop until the window closes. Any failure to build or run ends
// the program with "failed to run TavrelOrrin: " and the description.
#pragma once

namespace tavrel::host {

// The process exit status.
int run(int argc, char** argv);

}  // namespace tavrel::host
