// SPDX-License-Identifier: MIT
// The error a record raises when a row or map holds a value of the wrong kind (text where a
// number belongs, a missing required integer). The record is not built; the caller decides.
#pragma once

#include <stdexcept>
#include <string>

class RecordTypeError : public std::runtime_error
{
public:
    explicit RecordTypeError(const std::string &message) : std::runtime_error(message) {}
};
