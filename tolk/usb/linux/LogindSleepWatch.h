// Sleep and wake as systemd-logind announces them on the system bus (PrepareForSleep), over the process's one
// logind connection. Device changes come from libusb's hotplug here. Without a system bus it does nothing.
#pragma once

#include <atomic>
#include <memory>

#include "tolk/usb/SystemWatch.h"
#include "tolk/usb/linux/LogindClient.h"

namespace Tolk::USB {

class CLogindSleepWatch : public ISystemWatch {
public:
    explicit CLogindSleepWatch(SleepNotice notice);
    ~CLogindSleepWatch() override;
    CLogindSleepWatch(const CLogindSleepWatch&) = delete;
    CLogindSleepWatch& operator=(const CLogindSleepWatch&) = delete;

    bool IsWatching() const override { return m_watching; }
    bool WatchesDevices() const override { return false; }
    // While delay is set the watch holds a logind "delay" inhibitor (logind waits a few seconds at most). Asking
    // and letting go happen on the client's thread; a delay lifted before logind answered ends as soon as it does.
    void SetDelay(bool delay) override;
    // Whether logind's inhibitor is held now.
    bool HoldsDelay() const { return m_delay->fd >= 0; }

private:
    // Shared with an answer still on its way, which may come after the watch has gone.
    struct Delay {
        std::atomic<bool> wanted{false};
        bool asking = false; // on the client's thread only
        std::atomic<int> fd{-1};
    };
    static void Apply(const std::shared_ptr<Delay>& delay, CLogindClient& client);

    std::shared_ptr<CLogindClient> m_client;
    std::shared_ptr<Delay> m_delay = std::make_shared<Delay>();
    bool m_watching;
};

} // namespace Tolk::USB
