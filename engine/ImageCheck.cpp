/*
 * Validates an OS image in layers (the CAB table, then the bounds of every used entry, then the
 * BIN file held in entry 0) and maps the first failing layer to a verdict. The second function
 * supplies that verdict's status and message texts.
 */
#include "engine/ImageCheck.h"

#include "engine/BinFile.h"
#include "engine/CabFile.h"

ImageCheckResult CheckOsImage(const uint8_t* image, uint32_t size)
{
    const CCabFile cab(image, size);
    if (!cab.IsValid())
        return {ImageVerdict::CabInvalid, 0, 0};
    if (cab.GetOffset(0) == 0 || !cab.IsUsed(0))
        return {ImageVerdict::CabParseError, 0, 0};
    // Every used entry is bounds-checked, not only entry 0, before the BIN file of entry 0 is
    // parsed.
    for (uint32_t i = 0; i < CCabFile::kEntryCount; ++i)
        if (cab.IsUsed(i) && !cab.LiesInside(i))
            return {ImageVerdict::BinBroken, 0, 0};
    const CBinFile bin(image + cab.GetOffset(0), cab.GetSize(0));
    if (!bin.IsValid())
        return {ImageVerdict::BinBroken, 0, 0};
    return {ImageVerdict::Pass, bin.GetVersion(), bin.GetBuild()};
}

ImageCheckTexts ImageCheckFailureTexts(ImageVerdict verdict)
{
    switch (verdict) {
    case ImageVerdict::CabInvalid:
        return {"ERROR: Resource CAB-file does not validate.", "ERROR: Resource CAB-file does note validate."};
    case ImageVerdict::CabParseError:
        return {"ERROR: Resource CAB-file parse error.", "ERROR: Resource CAB-file parse error."};
    case ImageVerdict::BinBroken:
        return {"ERROR: OS BinFile seems broken. Checksum does not match.",
                "ERROR: OS BinFile seems broken. Checksum does not match."};
    case ImageVerdict::Pass:
        break;
    }
    // A pass has nothing to report, so its texts are empty.
    return {"", ""};
}
