// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The extraction process: quarnel started with ExtractServiceSwitch reads
// requests (ExtractFrames.h) on its standard input and answers each on its
// standard output, one at a time, until its input ends. It reads every
// document itself, at the lowest priority and within a memory cap, so that a
// hostile document that crashes or hangs an extractor takes only this
// process with it (ExtractWorker, in quarnel, starts it again).

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::content {

// The command-line switch of the process; not a user's option.
inline constexpr std::string_view ExtractServiceSwitch = "--extract-worker";
// The address space the process may take: room for the largest document, its
// inflated parts and its text, with some to spare.
constexpr std::size_t ExtractServiceMemory = 1024 * extract::MiB;

// The whole process: priority, memory cap, binary streams, then ServeRequests
// on the standard streams. Gives the exit code.
int RunExtractService();

// Answers the requests of `in` on `out` until `in` ends (0) or holds
// something that is no request (1).
int ServeRequests(std::FILE* in, std::FILE* out, const extract::ExtractLimits& limits);

// The text of the document at `path` (a host path): a symbolic link is
// refused, a container larger than the input limit is not read at all.
extract::ExtractResult ExtractFile(const std::string& path, const extract::ExtractLimits& limits);

}  // namespace quarnel::content
