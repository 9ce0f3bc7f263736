#pragma once

#include <QString>

// The key of the first entry, in the map's own key order, whose value equals
// `value` exactly (case and every character significant, no locale); "" when
// there is none. Turns a description shown in a list back into the table or
// generator name it stands for. Works on QMap and std::map alike.
template <typename Map> QString FindKeyByValue(const Map &map, const QString &value)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if constexpr (requires { it.key(); }) {
            if (it.value() == value)
                return it.key();
        } else {
            if (it->second == value)
                return it->first;
        }
    }
    return QString();
}
