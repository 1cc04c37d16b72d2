// The entries of the program's modules, as main calls them. Without Qt:
// main loads no library of its own, so that the window's libraries, loaded
// with its module, are looked through first, as if the program had linked
// them, and the command line maps none of them.
#pragma once

namespace tarmuno::ui {
struct CommandLine;
}

// Raised whenever an entry below changes, so that a module of another build
// is refused rather than called.
inline constexpr int kEntriesInterface = 1;

// Settles the arguments: prints what was asked (help, version, a usage
// error, the ledger, a Z report) and returns the exit status; or returns
// kOpenTheWindow, with `commandLine` set to what the window is to know.
inline constexpr int kOpenTheWindow = -1;
extern "C" int tarmunoCommandLine(int interface, int& argc, char** argv,
                                  const tarmuno::ui::CommandLine** commandLine);

// Runs the program's windows until it ends, and returns its exit status;
// `commandLine` null for a start without arguments.
extern "C" int tarmunoWindow(int interface, int& argc, char** argv,
                             const tarmuno::ui::CommandLine* commandLine);
