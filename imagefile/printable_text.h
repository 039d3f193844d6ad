#pragma once

#include <algorithm>
#include <string>

// `text` (a library's message, which may quote a file's bytes) as one line a
// terminal shows as it is: line breaks and other control characters become
// spaces, and spaces at the end go.
inline std::string printableLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; },
                    ' ');
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Adds `sentence` to the warnings of one reading or writing, which are
// sentences joined by "; "; an empty sentence adds nothing.
inline void addWarning(std::string& warnings, const std::string& sentence)
{
    if (!sentence.empty())
        warnings += (warnings.empty() ? "" : "; ") + sentence;
}
