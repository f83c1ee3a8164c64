#pragma once

#include <QString>

namespace vyl {

// Recognises adult content by the names of channels and categories.
class AdultFilter {
public:
    static bool isAdultName(const QString &text);

    // The provider's adult flag, or else the name. Works with any category
    // record that has `isAdult` and `name` (members or getters).
    template<typename Category>
    static bool isAdultCategory(const Category &c)
    {
        if constexpr (requires { c.isAdult(); }) {
            if (c.isAdult())
                return true;
        } else {
            if (c.isAdult)
                return true;
        }
        if constexpr (requires { c.name(); })
            return isAdultName(c.name());
        else
            return isAdultName(c.name);
    }

private:
    AdultFilter() = delete;
};

} // namespace vyl
