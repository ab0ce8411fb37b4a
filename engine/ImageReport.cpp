/*
 * Runs CheckOsImage and turns its verdict into what the user sees: the formatted OS version on a
 * pass, or the failure's status and message texts. The result is returned unchanged.
 */
#include "engine/ImageReport.h"

#include "engine/IProgress.h"
#include "engine/Checksum.h"

ImageCheckResult CheckImage(IProgress& progress, const uint8_t* image, uint32_t size)
{
    const ImageCheckResult result = CheckOsImage(image, size);
    if (result.verdict == ImageVerdict::Pass) {
        progress.ShowVersion(FormatOsVersion(result.version, result.build));
        return result;
    }
    const ImageCheckTexts texts = ImageCheckFailureTexts(result.verdict);
    progress.ShowStatus(texts.status);
    progress.ShowMessage(texts.message);
    return result;
}
