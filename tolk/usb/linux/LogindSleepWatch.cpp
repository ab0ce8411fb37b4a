#include "tolk/usb/linux/LogindSleepWatch.h"

#include <unistd.h>

namespace Tolk::USB {

std::unique_ptr<ISystemWatch> StartSystemWatch(ISystemWatch::SleepNotice sleep, ISystemWatch::DeviceNotice)
{
    return std::make_unique<CLogindSleepWatch>(std::move(sleep));
}

CLogindSleepWatch::CLogindSleepWatch(SleepNotice notice)
    : m_client(CLogindClient::Shared()), m_watching(m_client->WatchSleep(std::move(notice)))
{
}

// The delay ends on the client's thread; the client outlives the watch while that is on its way.
CLogindSleepWatch::~CLogindSleepWatch()
{
    m_client->StopWatchingSleep();
    SetDelay(false);
}

void CLogindSleepWatch::SetDelay(bool delay)
{
    m_delay->wanted = delay;
    m_client->Post([delay = m_delay, client = m_client.get()] { Apply(delay, *client); });
}

// On the client's thread: one request at a time; its answer applies what is wanted by then.
void CLogindSleepWatch::Apply(const std::shared_ptr<Delay>& delay, CLogindClient& client)
{
    if (!delay->wanted && delay->fd >= 0) {
        close(delay->fd.exchange(-1));
        return;
    }
    if (!delay->wanted || delay->fd >= 0 || delay->asking)
        return;
    delay->asking = true;
    client.Inhibit("sleep", "orvane-update", "The instrument's USB connection closes first.", "delay",
                   [delay, &client](int fd) {
                       delay->asking = false;
                       delay->fd = fd;
                       Apply(delay, client);
                   });
}

} // namespace Tolk::USB
