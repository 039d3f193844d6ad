#include "fuzz_targets.h"

#include <exiv2/exiv2.hpp>

#include "exiv2_session.h"
#include "fuzz_support.h"
#include "xmp_packet.h"
#include "xmp_repair.h"

// Any bytes as an XMP packet. The repair leaves a packet that is not XML as
// it is; of one that is, it leaves well-formed XML with nothing repeated, and
// repairing that again changes nothing. Reading never throws: the packet
// carried is the one read, its repair, or none (only when it is no XML), and
// a warning, one line, comes exactly when Exiv2 cannot read the packet as it is.
void fuzzXmpRepair(const std::uint8_t* data, std::size_t size)
{
    const std::string packet(reinterpret_cast<const char*>(data), size);
    const XmpRepair repair = repairXmp(packet);
    if (!repair.wellFormed || repair.droppedProperties == 0) {
        fuzzCheck(repair.packet == packet && repair.droppedProperties == 0, "a packet changed without a repair");
    } else {
        const XmpRepair again = repairXmp(repair.packet);
        fuzzCheck(again.wellFormed, "a repair that is not well-formed XML");
        fuzzCheck(again.droppedProperties == 0 && again.packet == repair.packet, "a repair that leaves a repeat");
    }

    const Exiv2Session session;
    const XmpReading reading = readXmpPacket(packet);
    fuzzCheck(reading.packet.empty() || reading.packet == packet || reading.packet == repair.packet,
              "a packet carried that is neither the one read nor its repair");
    fuzzCheck(!reading.packet.empty() || packet.empty() || !repair.wellFormed, "well-formed XMP left out");
    Exiv2::XmpData asRead;
    const bool readable = packet.empty() || decodesXmp(asRead, packet);
    fuzzCheck(reading.warning.empty() == readable, "a warning without a change, or a change without one");
    if (!reading.warning.empty())
        checkSentence(reading.warning, "an XMP warning");
}
