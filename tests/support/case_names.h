// SPDX-License-Identifier: MIT
#pragma once
// Parameterised cases named after their `name` member: the test name (letters, digits and '_',
// as GoogleTest wants) and what GoogleTest prints for GetParam(), in place of the raw bytes.
#include <cctype>
#include <ostream>
#include <string>

struct CaseName {
    template<class Info>
    std::string operator()(const Info &info) const
    {
        std::string out;
        for (const char ch : std::string(info.param.name))
            out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return out;
    }
};

// PrintTo for a case struct with a `name` member, found by ADL from its own namespace.
#define VELSA_PRINT_CASE_NAME(Type) \
    [[maybe_unused]] inline void PrintTo(const Type &c, std::ostream *os) { *os << c.name; }
