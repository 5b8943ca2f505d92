/*
 * Looks up a key without copying: the result points into the map this value holds.
 */
#include "channel/encodable_value.h"

namespace channel {

const EncodableValue *EncodableValue::find(const QString &key) const
{
    const auto *map = as<EncodableMap>();
    if (!map)
        return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

} // namespace channel
