#include "driver/DriverDate.h"

#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace Driver {

DriverDate DriverDate::NoDriver()
{
    std::tm day{};
    day.tm_mday = 1;
    return DriverDate(day, true);
}

std::optional<DriverDate> DriverDate::Parse(const std::wstring& text)
{
    std::wistringstream stream(text);
    stream.imbue(std::locale::classic());
    std::tm day{};
    stream >> std::get_time(&day, L"%m/%d/%Y");
    if (stream.fail())
        return std::nullopt;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = 0;
    return DriverDate(day, false);
}

std::string DriverDate::Format() const
{
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%d-%m-%Y", &m_day);
    return std::string(text, length);
}

long long DriverDate::Timestamp() const
{
    if (m_noDriver)
        return std::numeric_limits<long long>::min();
    std::tm day = m_day; // the conversion normalises what it is given
    return std::mktime(&day);
}

} // namespace Driver
