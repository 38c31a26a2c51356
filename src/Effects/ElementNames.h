#pragma once
// Element names of effect descriptions are keywords: compared without
// regard to case (ASCII).

#include <tinyxml.h>

inline bool IsElement(const TiXmlElement* element, const char* name)
{
    const char* value = element->Value();
    for (; *value && *name; ++value, ++name)
    {
        char a = *value, b = *name;
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return *value == 0 && *name == 0;
}
