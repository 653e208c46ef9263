/*
 * Compares script names through the header's case folding: an ordering over at most n characters,
 * and an equality test for views of known length.
 */
#include "script/NameKey.h"

int NameCompareN(const char* a, const char* b, size_t n)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (; n > 0; --n, ++p, ++q) {
        int d = NameFold(*p) - NameFold(*q);
        // When d is 0, a zero byte ends both names together.
        if (d != 0 || *p == 0)
            return d;
    }
    return 0;
}

bool NameEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (NameFold(static_cast<unsigned char>(a[i])) != NameFold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
