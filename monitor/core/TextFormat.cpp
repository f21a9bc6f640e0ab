/*
 * Formats numbers and times as text and parses numbers from text. FixedText and ShortDoubleText
 * print through std::to_chars, which does not depend on the locale. ParseDouble and ParseLong
 * accept a text only when all of it is one number, after NumberStart has skipped leading blanks
 * and a plus sign. FormatLocalTime prints a clock reading in local time through wxDateTime and
 * passes it through ToLatin1, so its texts are single bytes.
 */
#include "TextFormat.h"

#include <wx/datetime.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace monitor {

std::string FixedText(double value, int decimals, int width)
{
    char buffer[400];  // the largest double printed in full fits easily
    // Fixed notation with the given decimals: -3.456 with 2 decimals and width 6 gives " -3.46";
    // if to_chars fails, the text is empty and only blanks remain.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

std::string ShortDoubleText(double value)
{
    char buffer[64];
    // Six significant digits, in fixed or exponent form, whichever to_chars finds shorter; 0.5
    // gives "0.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips leading blanks and a '+' (from_chars takes neither); returns the
// position of the number or npos when the text cannot be a number.
size_t NumberStart(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // "+-5" is refused here: after the plus is skipped, the minus check in ParseDouble would
    // otherwise accept it as −5.
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-')
            return std::string::npos;
    }
    return i;
}

}  // namespace

bool ParseDouble(const std::string& text, double* value)
{
    const size_t start = NumberStart(text);
    if (start == std::string::npos)
        return false;
    // Check the syntax ourselves so that no spelling beyond plain decimal
    // numbers (hexadecimal, inf, nan) can get through.
    size_t i = start;
    if (i < text.size() && text[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    // At least one digit is needed before or after the point: ".5" and "5." pass, while "." and
    // "-" fail.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // Anything after the number, trailing blanks included, rejects the whole text.
    if (i != text.size())
        return false;
    double parsed = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data() + start, end, parsed, std::chars_format::general);
    // from_chars reports a value beyond the double range as an error, so "1e999" fails here;
    // *value is written only on success.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

bool ParseLong(const std::string& text, long* value)
{
    const size_t start = NumberStart(text);
    // A start equal to the size means the text was empty, all blanks or a lone "+".
    if (start == std::string::npos || start == text.size())
        return false;
    long parsed = 0;
    const char* end = text.data() + text.size();
    // Takes an optional '-' and decimal digits only; a value beyond the long range fails with
    // result_out_of_range and leaves *value unchanged.
    const auto result = std::from_chars(text.data() + start, end, parsed, 10);
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    *value = parsed;
    return true;
}

std::string FormatLocalTime(int64_t secondsSince1970, const char* pattern)
{
    // wxDateTime is built from milliseconds since 1970, hence the factor of 1000 in 64 bits.
    const wxDateTime when(wxLongLong(secondsSince1970) * 1000);
    return ToLatin1(when.Format(pattern, wxDateTime::Local));
}

std::string ToLatin1(const wxString& text)
{
    std::string bytes;
    bytes.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        // Code points up to 0xFF become the same byte; any higher code point becomes '?'.
        bytes += c.GetValue() <= 0xFF ? static_cast<char>(c.GetValue()) : '?';
    }
    return bytes;
}

}  // namespace monitor
