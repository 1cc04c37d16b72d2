// The program's modules, loaded only once checked: without Qt, so that the
// program's own start, which loads the rest, needs no library of its own.
#pragma once

#include <string>

namespace tarmuno::ui {

// Why the module at `path` must not be loaded, in the user's words; empty
// when it may. Loading maps it, and a part mapped past the end of a file
// cut short kills the program when touched, while a FIFO in its place
// blocks the load: only a regular file is taken, whose ELF headers, and the
// parts they name, lie within its size.
std::string moduleProblem(const std::string& path);
// The function `entry` of the module at `path`, loaded once moduleProblem()
// finds nothing wrong with it, and never unloaded; null, with the reason in
// `problem`, when it cannot be had. `lazy`: the libraries it brings bind
// their functions at the first call, as they would if the program had
// linked them (RTLD_NOW binds every one of them now).
void* moduleEntry(const std::string& path, const char* entry, std::string& problem,
                  bool lazy = false);

}  // namespace tarmuno::ui
