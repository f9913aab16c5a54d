#pragma once
// What the host asks of the console: whether stderr is a terminal, and the
// requests to stop while a conversion runs. The forms are the platform's
// (posix/, win/).

namespace gifconv {

// True when stderr is an interactive terminal, where the progress bar can
// redraw its line.
bool StderrIsTerminal();

// From here on every request to stop (Ctrl-C, again, SIGTERM, SIGHUP) sets
// Interrupted() and the program goes on: the conversion stops at its next
// checkpoint and cleans up, where ending at once would leave staged frames
// and temporary files behind. A wait for a FIFO's reader ends too.
void CatchInterrupt();
// The requests end the program again.
void ReleaseInterrupt();
// Read from the progress callback, on the converting thread.
bool Interrupted();
// The exit status of a stopped run: 128 + the signal (130 for Ctrl-C).
int InterruptedStatus();

}  // namespace gifconv
