// A console that keeps every text the reader object writes, as the 8-bit
// bytes it was built from.
#ifndef TESTS_READER_CAPTURESINK_H
#define TESTS_READER_CAPTURESINK_H

#include <string>
#include <vector>

#include "ConsoleSink.h"

class CaptureSink : public ConsoleSink
{
public:
    void AddText(const wxString& text) override
    {
        const auto bytes = text.To8BitData();
        texts.emplace_back(bytes.data(), bytes.length());
        if (onText)
            onText(texts.back());
    }

    std::string All() const
    {
        std::string all;
        for (const std::string& t : texts)
            all += t;
        return all;
    }

    // The console split into lines, each with its line feed.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::string all = All();
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            end = end == std::string::npos ? all.size() : end + 1;
            lines.push_back(all.substr(start, end - start));
            start = end;
        }
        return lines;
    }

    bool HasLine(const std::string& line) const
    {
        for (const std::string& l : Lines()) {
            if (l == line)
                return true;
        }
        return false;
    }

    void Clear() { texts.clear(); }

    std::vector<std::string> texts;
    void (*onText)(const std::string& text) = nullptr;
};

#endif
