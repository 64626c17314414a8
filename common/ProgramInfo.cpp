/*
 * Answers "--version" and "--help" from the arguments: one function finds the text, the other
 * writes it out and tells the caller whether there was one.
 */
#include "common/ProgramInfo.h"

#include <cstdio>

#include "common/Version.h"

std::optional<std::string> ProgramInfoRequested(const std::vector<std::string>& args, std::string_view program,
                                                std::string_view usage) {
    // Starting at 1 skips the program's name; an empty list never enters the loop.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--version") return std::string(program) + " " + VireonVersion + "\n";
        if (args[i] == "--help") return std::string(usage);
    }
    return std::nullopt;
}

bool PrintedProgramInfo(const std::vector<std::string>& args, std::string_view program, std::string_view usage) {
    std::optional<std::string> info = ProgramInfoRequested(args, program, usage);
    if (info) std::fwrite(info->data(), 1, info->size(), stdout);
    return info.has_value();
}
