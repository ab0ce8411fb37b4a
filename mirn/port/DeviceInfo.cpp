#include "mirn/port/DeviceInfo.h"

#include <algorithm>

namespace Mirn::Port {

const DeviceInfo& DeviceInfo::Empty()
{
    static const DeviceInfo empty = [] {
        DeviceInfo info;
        info.mode = 0;
        info.request0 = info.request1 = info.imageKind = info.buildKind = 0;
        info.identification.clear();
        info.productId = 0;
        info.osVersion = info.osBuild = 0;
        info.maxMessageSize = 0;
        info.manufacturer.clear();
        info.slotIndex = 255;
        return info;
    }();
    return empty;
}

bool DeviceFilter::Matches(const DeviceInfo& info) const
{
    const auto& ids = productIds;
    const bool product = std::find(ids.begin(), ids.end(), info.productId) != ids.end() ||
                         std::find(ids.begin(), ids.end(), kAny) != ids.end();
    return product && (mode == kAny || info.mode == mode);
}

} // namespace Mirn::Port
