#pragma once

#include <string>

#include <exiv2/exiv2.hpp>

// Whether Exiv2 reads `packet` as XMP, into `data`. Its decoder throws as
// well as returning failure; the targets take both as "cannot read". The
// caller holds an Exiv2Session.
inline bool exiv2Reads(Exiv2::XmpData& data, const std::string& packet)
{
    try {
        return Exiv2::XmpParser::decode(data, packet) == 0;
    } catch (const Exiv2::AnyError&) {
        data.clear();
        return false;
    }
}
