#pragma once

#include <mutex>
#include <string>

// Exiv2's XMP toolkit and its log handler are process-wide, so every use of
// Exiv2 here holds a session: one at a time, with the errors Exiv2 would print
// collected instead, because they mean damaged metadata. The XMP toolkit's own
// errors are left to the XMP reading (see xmp_packet.h), which repairs or
// carries what the toolkit refuses and says so itself.
class Exiv2Session {
public:
    Exiv2Session();
    ~Exiv2Session();
    Exiv2Session(const Exiv2Session&) = delete;
    Exiv2Session& operator=(const Exiv2Session&) = delete;

    // The first error Exiv2 logged during the session, as one line; empty when none.
    const std::string& firstError() const { return firstError_; }

private:
    std::lock_guard<std::mutex> lock_;
    std::string firstError_;
};
