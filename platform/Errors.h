#pragma once
// Typed errors. Each class knows its own name, because the server's main routine
// reports an error as one console line "ClassName: message".

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

// Declares an error class derived from Base that reports Name as its class name.
#define VIREON_DECLARE_ERROR(Name, Base)                                  \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* ClassName() const noexcept override { return #Name; } \
    }
