// The files a test window is built from, and a window built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ImageTransferFrame.h"
#include "resources/Resources.h"
#include "tests/app/WindowHelpers.h"
#include "tests/support/DescribedImage.h"

inline constexpr char kConnectPrompt[] = "Please connect your Pelko Orvane to the USB port.";

// Every label that a recording text is given, in order, as "control name=label".
extern std::vector<std::string> g_labels;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// The files a test window is built from: the carried layout and the described image until the test changes its
// copies.
struct CTestFiles {
    std::string layout = Copy<std::string>(Resources::kLayout);
    std::vector<uint8_t> image = DescribedImage::Bytes();
    bool hasImage = true;

    template <typename Container>
    static Container Copy(const std::string_view (&id)[2])
    {
        const Resources::Bytes bytes = *Resources::Find(id);
        return Container(bytes.data, bytes.data + bytes.size);
    }

    ResourceFinder Finder()
    {
        return [this](std::string_view type, std::string_view name) -> std::optional<Resources::Bytes> {
            if (type == Resources::kOsImage[0] && name == Resources::kOsImage[1]) {
                if (!hasImage)
                    return std::nullopt;
                return Resources::Bytes{image.data(), uint32_t(image.size())};
            }
            if (type == Resources::kLayout[0] && name == Resources::kLayout[1])
                return Resources::Bytes{reinterpret_cast<const uint8_t*>(layout.data()), uint32_t(layout.size())};
            return Resources::Find(type, name);
        };
    }

    // The status and OS version texts record every label they are given in g_labels.
    void RecordReports();
};

FramePtr MakeFrame(CTestFiles& files);
