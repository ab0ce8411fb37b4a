/*
 * Finds the OS image the program carries, checks it once, and turns the result into sentences: a
 * version line when the image is sound, or the reason it is not, taken from the check's own
 * verdict texts.
 */
#include "app/CarriedImage.h"

#include "app/Product.h"
#include "engine/Checksum.h"

namespace {

std::string Reason(const CarriedImage& image)
{
    if (!image.bytes)
        return "it is missing from the program.";
    // The check's own texts are those the window shows; here they are part of a sentence.
    const std::string text = ImageCheckFailureTexts(image.check.verdict).status;
    // Drops the seven-character prefix, so "ERROR: X" becomes "X"; texts without the prefix pass
    // as they are.
    return text.rfind("ERROR: ", 0) == 0 ? text.substr(7) : text;
}

} // namespace

CarriedImage FindCarriedImage()
{
    // Starts from a failing verdict, so an image that is missing keeps a check that never reads as
    // Pass.
    CarriedImage image{Resources::Find(Resources::kOsImage), {ImageVerdict::CabInvalid, 0, 0}};
    if (image.bytes)
        image.check = CheckOsImage(image.bytes->data, image.bytes->size);
    return image;
}

std::string DescribeCarriedOs(const CarriedImage& image)
{
    if (!image.IsSound())
        return std::string("a damaged ") + kInstrumentName + " OS image: " + Reason(image);
    return std::string(kInstrumentName) + " OS " + FormatOsVersion(image.check.version, image.check.build) +
           " (build " + std::to_string(image.check.build) + ")";
}

std::string CarriedImageDamage(const CarriedImage& image)
{
    return "The carried OS image is damaged: " + Reason(image) +
           " Nothing can be sent to the instrument; please contact Pelko Keyboards.";
}
