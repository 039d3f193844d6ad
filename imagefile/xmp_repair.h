#pragma once

#include <string>

// What repairXmp made of an XMP packet.
struct XmpRepair {
    bool wellFormed = false;    // the packet is well-formed XML without a document type declaration
    std::string packet;         // the repaired packet; the input as it is when nothing was repeated
    int droppedProperties = 0;  // the repeated properties left out
};

// Leaves out every property that an XMP packet gives again after its first
// (the first is kept, as Exiv2 and other readers read it), the fault for
// which Exiv2's XMP toolkit refuses a whole packet ("Duplicate property or
// field node") as raw converters write them: the same property in two
// descriptions of the photo, as an attribute and as an element, or a field
// twice in one structure. Only the repeated properties' bytes go: the rest of
// the packet, its wrapper and layout included, stays as it was. A packet that
// is not well-formed XML, or that declares a document type (whose entities
// could expand without bound), is not repaired.
XmpRepair repairXmp(const std::string& packet);
