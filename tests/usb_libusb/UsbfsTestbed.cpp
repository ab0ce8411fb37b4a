/*
 * Builds a umockdev testbed holding one emulated USB bus, and registers devices in its sysfs with
 * the attributes, uevent properties and raw descriptors that libusb reads. The constructor creates
 * the bus's /dev directory inside the testbed root, and AddDevice describes a device at a given
 * port and device number.
 */
#include "tests/usb_libusb/UsbfsTestbed.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace UsbEmu {

namespace {

// Formats into a 64-byte buffer; arguments the format does not use are ignored.
std::string Format(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

// For example, bus 1 and device 2 give /dev/bus/usb/001/002.
std::string DevNode(uint32_t bus, uint32_t deviceNumber) { return Format("/dev/bus/usb/%03u/%03u", bus, deviceNumber); }

// umockdev's own check looks for a testbed, which does not exist yet; the preload library is what matters.
bool CUsbfsTestbed::Available()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "umockdev-preload");
}

CUsbfsTestbed::CUsbfsTestbed() : m_testbed(umockdev_testbed_new())
{
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
    // Made at once, so the usbfs directory exists when libusb starts.
    std::filesystem::create_directories(m_root + Format("/dev/bus/usb/%03u", kBus));
}

CUsbfsTestbed::~CUsbfsTestbed() { g_object_unref(m_testbed); }

std::string CUsbfsTestbed::AddDevice(uint32_t port, uint32_t deviceNumber, uint16_t vendorId, uint16_t productId,
                                     const std::vector<uint8_t>& descriptors)
{
    // For example, port 3 on bus 1 gives usb1/1-3.
    const std::string name = Format("usb%u/%u-%u", kBus, kBus, port);
    // Names and values alternate; the dev value uses major 189 and minor (bus − 1) × 128 + device
    // − 1, so device 2 on bus 1 gives 189:1.
    const std::string attributes[] = {
        "idVendor", Format("%04x\n", vendorId), "idProduct", Format("%04x\n", productId),
        "busnum", Format("%u\n", kBus), "devnum", Format("%u\n", deviceNumber),
        "speed", "480\n", "bConfigurationValue", "1\n",
        "dev", Format("189:%u\n", (kBus - 1) * 128 + deviceNumber - 1)};
    const std::string properties[] = {
        "DEVNAME", DevNode(kBus, deviceNumber), "DEVTYPE", "usb_device",
        "BUSNUM", Format("%03u", kBus), "DEVNUM", Format("%03u", deviceNumber),
        "PRODUCT", Format("%x/%x/100", vendorId, productId)};
    std::vector<gchar*> attributeList, propertyList;
    for (const std::string& a : attributes)
        attributeList.push_back(const_cast<gchar*>(a.c_str()));
    // umockdev reads both lists up to a terminating null.
    attributeList.push_back(nullptr);
    for (const std::string& p : properties)
        propertyList.push_back(const_cast<gchar*>(p.c_str()));
    propertyList.push_back(nullptr);
    gchar* sysfs = umockdev_testbed_add_devicev(m_testbed, "usb", name.c_str(), nullptr, attributeList.data(),
                                                propertyList.data());
    const std::string path = sysfs;
    g_free(sysfs);
    // The descriptors are stored as raw binary, unformatted.
    umockdev_testbed_set_attribute_binary(m_testbed, path.c_str(), "descriptors",
                                          const_cast<guint8*>(descriptors.data()), gint(descriptors.size()));
    return path;
}

} // namespace UsbEmu
