// Locale-independent number and date texts shared by the monitor's builders.
// A wx program may run under any C locale; these texts must not follow it.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>

namespace monitor {

// Like printf "%*.*f" in the C locale: decimals digits after the point,
// right-aligned to width (no padding when width is 0).
std::string FixedText(double value, int decimals, int width = 0);

// Like printf "%g" in the C locale (six significant digits, no trailing zeros).
std::string ShortDoubleText(double value);

// Strict number syntax: optional leading white space, optional sign, decimal
// digits with an optional point and exponent, nothing after. Hexadecimal,
// "nan", "inf" and out-of-range values are refused.
bool ParseDouble(const std::string& text, double* value);
// Optional leading white space and sign, decimal digits, nothing after.
bool ParseLong(const std::string& text, long* value);

// Seconds since 1970-01-01 00:00 UTC formatted in the local time zone with a
// wxDateTime::Format pattern; the result is ISO-8859-1 bytes.
std::string FormatLocalTime(int64_t secondsSince1970, const char* pattern);

// wxString -> ISO-8859-1 bytes; characters beyond U+00FF become '?'.
std::string ToLatin1(const wxString& text);

}  // namespace monitor
