#pragma once
// A line source that ends every read by a deadline as well as by the read's
// own time limit: a whole part of a stream (such as a request's head) then has
// to arrive in time, not only each of its lines.

#include <cstdint>

#include "platform/LineSource.h"

namespace platform {

class DeadlineLineSource final : public LineSource {
public:
    // `deadlineMs` on the steady clock of Deadline.h; -1: none.
    DeadlineLineSource(LineSource& source, std::int64_t deadlineMs) : source_(source), deadlineMs_(deadlineMs) {}

    std::string RecvLine(int timeoutMs, std::size_t maxLength) override;
    std::string RecvExact(std::size_t n, int timeoutMs) override;
    int LastError() const override { return source_.LastError(); }

private:
    // The shorter of `timeoutMs` (negative: none) and the time left.
    int Limit(int timeoutMs) const;

    LineSource& source_;
    std::int64_t deadlineMs_;
};

}  // namespace platform
