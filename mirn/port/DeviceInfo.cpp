/*
 * Gives the shared empty device record and decides whether a device matches a filter. Empty builds
 * its record once, on first call. Matches needs both the product id and the mode to agree.
 * CanMatch also lets an unknown product id through.
 */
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

bool DeviceFilter::MatchesProduct(int32_t productId) const
{
    const auto& ids = productIds;
    // A kAny entry anywhere in the list matches every id, so the list {37, -2} accepts product 99.
    return std::find(ids.begin(), ids.end(), productId) != ids.end() ||
           std::find(ids.begin(), ids.end(), kAny) != ids.end();
}

bool DeviceFilter::Matches(const DeviceInfo& info) const
{
    return MatchesProduct(info.productId) && (mode == kAny || info.mode == mode);
}

bool DeviceFilter::CanMatch(int32_t productId) const
{
    return productId == kUnknownProduct || MatchesProduct(productId);
}

} // namespace Mirn::Port
