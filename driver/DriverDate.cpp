#include "driver/DriverDate.h"

#include <limits>
#include <string_view>

namespace Driver {

DriverDate DriverDate::NoDriver()
{
    std::tm day{};
    day.tm_mday = 1;
    return DriverDate(day, true);
}

namespace {

// One or two digits of a month or day, exactly four of a year.
bool TakeNumber(std::wstring_view& text, size_t minDigits, size_t maxDigits, int& value)
{
    size_t digits = 0;
    value = 0;
    while (digits < text.size() && digits < maxDigits && text[digits] >= L'0' && text[digits] <= L'9')
        value = value * 10 + (text[digits++] - L'0');
    if (digits < minDigits || (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9'))
        return false;
    text.remove_prefix(digits);
    return true;
}

bool TakeSlash(std::wstring_view& text)
{
    if (text.empty() || text.front() != L'/')
        return false;
    text.remove_prefix(1);
    return true;
}

int DaysInMonth(int month, int year)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

// A day the calendar does not have, a two-digit year or a longer one are no driver date: read leniently, they
// became other days, and a year cut to 9999 made every later check say "up to date".
std::optional<DriverDate> DriverDate::Parse(const std::wstring& text)
{
    std::wstring_view rest = text;
    int month = 0, day = 0, year = 0;
    if (!TakeNumber(rest, 1, 2, month) || !TakeSlash(rest) || !TakeNumber(rest, 1, 2, day) || !TakeSlash(rest) ||
        !TakeNumber(rest, 4, 4, year))
        return std::nullopt;
    if (!rest.empty() && rest.front() != L',')
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
        return std::nullopt;
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_isdst = 0;
    return DriverDate(date, false);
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
