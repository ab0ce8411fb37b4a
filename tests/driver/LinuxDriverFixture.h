// What the tests of the Linux driver tools share: a store, a rules directory and a sysfs tree made for each test,
// and the means to read them and to run a check as another process or user.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/linux/LinuxDriverPlatform.h"

#define REQUIRE_ROOT()                                                                                                 \
    if (geteuid() != 0)                                                                                                \
    GTEST_SKIP() << "needs root, as the installs do"

namespace LinuxDriverTesting {

namespace fs = std::filesystem;
using namespace Driver;

using Names = std::vector<std::wstring>;
using Lines = std::vector<std::string>;

inline const std::string kOrvaneDevice = "1-1.2";
inline const std::wstring kOrvaneInstance = L"USB\\VID_2B4E&PID_0025\\ORV-0042";
inline const std::string kOrvaneRule =
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2b4e\", ATTRS{idProduct}==\"0025\", TAG+=\"uaccess\"\n";
inline const std::string kRuleHeader =
    "# Made by the Orvane driver tools from the maker's hardware IDs in a driver package: "
    "the user at the seat may open these devices.\n";

inline std::string ReadText(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

inline Lines SplitLines(const std::string& text)
{
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline unsigned Mode(const fs::path& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What the call traced, line by line.
template <typename Call>
Lines Traced(Call call)
{
    testing::internal::CaptureStdout();
    call();
    return SplitLines(testing::internal::GetCapturedStdout());
}

// Runs check in a child process: its exit status.
template <typename Check>
int AsChild(Check check)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(check());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// The same, with every user id set to nobody's.
template <typename Check>
int AsNobody(Check check)
{
    return AsChild(
        [&] { return setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0 ? check() : 99; });
}

inline fs::path MakeTestRoot()
{
    char pattern[] = "/tmp/orvane-driver-test-XXXXXX";
    return mkdtemp(pattern);
}

class LinuxDriverTest : public testing::Test {
protected:
    LinuxDriverTest()
    {
        fs::create_directories(Devices());
        AddDevice(kOrvaneDevice, "2b4e", "0025", "ORV-0042");
        AddDevice("usb1", "1d6b", "0002", "0000:00:14.0", "09");
        fs::create_directories(Devices() / (kOrvaneDevice + ":1.0")); // its interface
    }
    ~LinuxDriverTest() override { fs::remove_all(root); }

    fs::path Store() const { return root / "store"; }
    fs::path Rules() const { return root / "rules"; }
    fs::path Devices() const { return root / "sys/bus/usb/devices"; }
    LinuxDriverPaths Paths() const { return {Store(), Rules(), root / "sys"}; }

    void AddDevice(const std::string& name, const std::string& vendor, const std::string& product,
                   const std::string& serial, const std::string& deviceClass = "ff")
    {
        const fs::path dir = Devices() / name;
        fs::create_directories(dir);
        for (const auto& [attribute, value] : {std::pair<const char*, std::string>{"idVendor", vendor},
                                               {"idProduct", product},
                                               {"bcdDevice", "0100"},
                                               {"bDeviceClass", deviceClass},
                                               {"bDeviceSubClass", "00"},
                                               {"bDeviceProtocol", "00"},
                                               {"authorized", "1"},
                                               {"uevent", ""}})
            WriteText(dir / attribute, value + "\n");
        if (!serial.empty())
            WriteText(dir / "serial", serial + "\n");
    }

    std::string Attribute(const std::string& device, const char* name) const
    {
        return ReadText(Devices() / device / name);
    }

    std::vector<std::string> StoreFiles() const
    {
        std::vector<std::string> names;
        if (fs::exists(Store()))
            for (const auto& entry : fs::directory_iterator(Store()))
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // An INF of the maker's WinUSB family with the given model lines, in a folder of its own.
    fs::path FamilyInf(const std::vector<std::string>& models, const std::string& date = "09/03/2024")
    {
        const fs::path folder = root / "package";
        fs::create_directories(folder);
        std::string text = "[Version]\nDriverVer=" + date + ",4.8.0.0\n[Velmor.NTamd64]\n";
        for (const std::string& model : models)
            text += "Model = " + model + "\n";
        text += "[Orvane_Interface]\nHKR,,DeviceInterfaceGUIDs,0x10000,\"{A46829E2-DFE4-4520-BF60-9A995DD7719C}\"\n";
        WriteText(folder / "velmorwinusb.inf", text);
        // As root reads a given INF: from a folder and file nobody else may write, whatever the umask.
        fs::permissions(folder, fs::perms(0755));
        fs::permissions(folder / "velmorwinusb.inf", fs::perms(0644));
        return folder / "velmorwinusb.inf";
    }

    const fs::path root = MakeTestRoot();
    // The test's own user stands for root: the installs and their checks run as root and as a user alike.
    CLinuxDriverPlatform platform{Paths(), geteuid()};
};

} // namespace LinuxDriverTesting
