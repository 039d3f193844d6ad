#pragma once

#include <string>

// The MD5 digest of `bytes` as 32 upper-case hexadecimal digits, as extended
// XMP names its parts (RFC 1321).
std::string md5Hex(const std::string& bytes);
