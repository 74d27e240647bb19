#pragma once
// Readable names for the cases of parameterised tests, as ctest and --gtest_filter show them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testsupport {

// text as a test name: each run of characters other than ASCII letters and digits becomes one
// '_' (the only other character a test name may hold), none at either end; "Empty" for none.
inline std::string TestNameOf(std::string_view text)
{
    std::string name;
    for (const char ch : text) {
        const bool kept = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (kept)
            name += ch;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? std::string("Empty") : name;
}

// For suites whose parameter is itself a name: a fixture archive, a table, a folder.
struct NameIsParam {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        return TestNameOf(info.param);
    }
};

// For suites whose cases carry their own name.
struct NameMember {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        return TestNameOf(info.param.name);
    }
};

} // namespace testsupport
