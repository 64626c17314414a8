#pragma once
// "--version" and "--help" on a program's command line: they ask about the
// program instead of running it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text to print instead of running the program when an argument after the
// program's name (args[0]) is "--version" ("<program> <version>" and a line
// end) or "--help" (usage); the first of them counts. nullopt when none is
// there: the program runs.
std::optional<std::string> ProgramInfoRequested(const std::vector<std::string>& args, std::string_view program,
                                                std::string_view usage);

// Prints what ProgramInfoRequested gives on standard output; true when it
// printed, and the program has nothing else to do.
bool PrintedProgramInfo(const std::vector<std::string>& args, std::string_view program, std::string_view usage);
