#pragma once

#include <QString>

namespace vyl {

// Recognises adult content by the names of channels and categories.
class AdultFilter {
public:
    static bool isAdultName(const QString &text);

    // The provider's adult flag, or else the name. Takes a VodCategory, a
    // VodCategoryPtr or any record with `isAdult` and `name`.
    template<typename Category>
    static bool isAdultCategory(const Category &c)
    {
        if constexpr (requires { c->isAdult; }) {
            return c && isAdultCategory(*c);
        } else if constexpr (requires { c.isAdult(); }) {
            return c.isAdult() || isAdultName(c.name());
        } else {
            return c.isAdult || isAdultName(c.name);
        }
    }

private:
    AdultFilter() = delete;
};

} // namespace vyl
