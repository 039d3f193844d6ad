/*
 * Serialises every use of Exiv2 behind one process-wide mutex and routes Exiv2's log messages into
 * the open session's error string; the one-time setup runs under the first session's lock.
 */
#include "exiv2_session.h"

#include <exiv2/exiv2.hpp>

#include "printable_text.h"

namespace {

std::mutex& sessionMutex()
{
    static std::mutex instance;
    return instance;
}

std::string*& sink()
{
    static std::string* instance = nullptr;
    return instance;
}

void collect(int, const char* message)
{
    std::string* errors = sink();
    // Keeps only the first message and skips XMP toolkit errors, or does nothing when no session
    // is open.
    if (!errors || !errors->empty() || std::string(message).rfind("XMP Toolkit error", 0) == 0)
        return;
    *errors = printableLine(message);
}

} // namespace

Exiv2Session::Exiv2Session() : lock_(sessionMutex())
{
    static const bool initialised = [] {
        Exiv2::XmpParser::initialize();
        // Extended XMP is named in this namespace, which Exiv2 does not know by itself.
        Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        Exiv2::LogMsg::setHandler(collect);
        return true;
    }();
    (void)initialised;
    sink() = &firstError_;
}

Exiv2Session::~Exiv2Session()
{
    // Runs before the lock member is destroyed, so no later session can see this session's string
    // as its sink.
    sink() = nullptr;
}
