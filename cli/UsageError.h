// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// A command line that does not say what to do. The message names the option
// or argument at fault, without the program's name; the program answers with
// exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "invalid value 'VALUE' for OPTION (EXPECTED)"; without the parenthesis when
// expected is empty.
inline UsageError InvalidValue(std::string_view option, std::string_view value, std::string_view expected = {})
{
    return UsageError("invalid value '" + std::string(value) + "' for " + std::string(option) +
                      (expected.empty() ? "" : " (" + std::string(expected) + ")"));
}

// text as a whole as a Number (int, double …), else InvalidValue(option,
// text, expected).
template <typename Number>
Number ParseNumber(std::string_view option, std::string_view text, std::string_view expected = {})
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw InvalidValue(option, text, expected);
    return value;
}

}
