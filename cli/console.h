#pragma once
// What the host asks of the console: whether stderr is a terminal, and
// Ctrl-C while a conversion runs. The forms are the platform's (posix/, win/).

namespace gifconv {

// True when stderr is an interactive terminal, where the progress bar can
// redraw its line.
bool StderrIsTerminal();

// From here on the first Ctrl-C sets Interrupted() and the program goes on;
// a second one ends it at once.
void CatchInterrupt();
// Ctrl-C ends the program again.
void ReleaseInterrupt();
// Read from the progress callback, on the converting thread.
bool Interrupted();

}  // namespace gifconv
