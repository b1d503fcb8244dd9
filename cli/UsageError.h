#pragma once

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
    std::string message = "invalid value '" + std::string(value) + "' for " + std::string(option);
    if (!expected.empty())
        message += " (" + std::string(expected) + ")";
    return UsageError(message);
}

}
