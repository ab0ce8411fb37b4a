/*
 * Matches device IDs against patterns that are prepared once. Prepare strips the "@" and "'"
 * markers and records where the first "*" stands. MatchDevicePattern uses that position to check a
 * fixed prefix, then the middle segments from left to right, then a fixed suffix. Only a to z fold
 * to upper case.
 */
#include "driver/DevicePattern.h"

#include <string_view>

namespace Driver {
namespace {

wchar_t Fold(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

bool EqualFolded(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// Moves at past the first place from at on where segment stands; false when there is none.
bool SkipPast(std::wstring_view text, std::wstring_view segment, size_t& at)
{
    for (;; ++at) {
        // segment must not be empty, because its first character is read. After a failed try, ++at
        // resumes one past that start.
        while (at < text.size() && Fold(text[at]) != Fold(segment[0]))
            ++at;
        if (at == text.size())
            return false;
        if (EqualFolded(text.substr(at, segment.size()), segment)) {
            at += segment.size();
            return true;
        }
    }
}

} // namespace

DevicePattern DevicePattern::Prepare(const std::wstring& pattern)
{
    DevicePattern prepared;
    std::wstring_view text = pattern;
    if (!text.empty() && text.front() == L'@') {
        prepared.instanceId = true;
        text.remove_prefix(1);
    }
    const bool literal = !text.empty() && text.front() == L'\'';
    if (literal)
        text.remove_prefix(1);
    prepared.text = text;
    if (!literal)
        prepared.firstStar = prepared.text.find(L'*');
    return prepared;
}

bool MatchDevicePattern(const std::wstring& text, const DevicePattern& pattern)
{
    const std::wstring_view p = pattern.text;
    const std::wstring_view t = text;
    if (!pattern.HasWildcard())
        return EqualFolded(t, p);
    if (!EqualFolded(t.substr(0, pattern.firstStar), p.substr(0, pattern.firstStar)))
        return false;
    size_t at = pattern.firstStar;
    // Runs of "*" are skipped, so each segment is non-empty. Example: "A*B*C" against "aXbYc"
    // checks the prefix "a", finds "b" at 2 and leaves at 3, then "c" must end the text.
    for (size_t i = pattern.firstStar; i < p.size();) {
        if (p[i] == L'*') {
            ++i;
            continue;
        }
        const size_t next = p.find(L'*', i);
        const std::wstring_view segment = p.substr(i, next - i);
        // The last segment must fit after at, so "A*A" rejects "A" instead of using its one letter
        // twice.
        if (next == std::wstring_view::npos)
            return t.size() - at >= segment.size() && EqualFolded(t.substr(t.size() - segment.size()), segment);
        if (!SkipPast(t, segment, at))
            return false;
        i = next;
    }
    return true;
}

} // namespace Driver
