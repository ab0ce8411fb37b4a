// Driver dates: a day of the calendar at 00:00:00 local time without daylight-saving time, as the DriverVer entry
// of an INF gives it (month/day/four-digit year, then the driver version).
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace Driver {

class DriverDate {
public:
    // 1 January 1900, which stands for no installed driver. It comes before every date an INF can give, even one
    // that names the same day.
    static DriverDate NoDriver();
    // The date text stands for: month/day/four-digit year (a day the calendar has), alone or followed by a comma
    // and the driver version, which is ignored. None for anything else.
    static std::optional<DriverDate> Parse(const std::wstring& text);

    // day-month-year, as "03-09-2024".
    std::string Format() const;
    bool IsBefore(const DriverDate& other) const { return Timestamp() < other.Timestamp(); }

private:
    DriverDate(const std::tm& day, bool noDriver) : m_day(day), m_noDriver(noDriver) {}
    // Local time, as the standard conversion gives it.
    long long Timestamp() const;

    std::tm m_day;
    bool m_noDriver;
};

} // namespace Driver
