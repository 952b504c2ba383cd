#pragma once
// The program's entry point, also reachable under its own name so that tests and other
// front ends can start the program in-process.

namespace velto {

// Whether the command line asks for shell mode: some argument, the program name included,
// is exactly "--shell".
bool wantsShellMode(int argc, char** argv);

}  // namespace velto

// Chooses the mode, installs crash reporting and runs that mode; ends the process with the
// mode's exit status and never returns.
extern "C" [[noreturn]] int Velto_main(int argc, char** argv);
