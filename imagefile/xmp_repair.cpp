/*
 * Removes repeated properties from an XMP packet by changing only their bytes. repairXmp trims the
 * zero padding and runs expat once over the whole text, and Repairer, driven by expat's start and
 * end callbacks, keeps a stack of open elements and the namespace bindings in force. Descriptions
 * directly under rdf:RDF share one set of properties; other descriptions and parseType="Resource"
 * structures each get their own. A property already in its node's set is recorded as an Edit
 * deleting its bytes, or, for an attribute, rewriting its start tag. repairXmp then sorts the
 * edits and splices them into the packet.
 */
#include "xmp_repair.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include <expat.h>

namespace {

// Resolved names are compared against this URI followed by "\n" and the local name.
const std::string kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Properties already given in one description (or structure), each as its
// namespace and local name.
using PropertySet = std::set<std::string>;

// One open element on Repairer's stack, pushed at its start tag and popped at its end tag.
struct Element {
    std::size_t start = 0;       // of its start tag, in bytes
    std::size_t startLength = 0; // of its start tag
    std::size_t bindings = 0;    // namespace bindings in force before its own
    // Elements inside a removed one are pushed without being looked at, so nothing in them is
    // counted or edited: they go with the outer element's edit. Edits therefore never overlap.
    bool inRemoved = false;      // it, or an element around it, goes
    bool removed = false;        // it goes, with everything in it
    bool rdfRoot = false;        // rdf:RDF, whose descriptions all describe the photo
    // Each child element's resolved name is inserted here; a failed insert marks that child as
    // repeated.
    PropertySet* properties = nullptr; // of the node it is, when its children are properties
    // Set only on rdf:RDF, whose properties stay null, so its own children, the descriptions, are
    // never dropped.
    PropertySet* shared = nullptr;     // rdf:RDF's, for the descriptions in it
};

// A replacement of bytes [begin, end) of the packet.
struct Edit {
    // Offsets into the packet with its zero padding trimmed, as expat reports them.
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// The packet is held by reference, so it must outlive the Repairer; repairXmp keeps both in one
// scope.
class Repairer {
public:
    Repairer(XML_Parser parser, const std::string& packet) : parser_(parser), packet_(packet) {}

    // expat passes back the pointer given to XML_SetUserData, which is the Repairer.
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<Repairer*>(self)->start(name, attributes);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<Repairer*>(self)->end(); }
    // Any DOCTYPE aborts the parse. XML_Parse then reports an error, so the packet counts as not
    // well-formed and stays as it is.
    static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        XML_StopParser(static_cast<Repairer*>(self)->parser_, XML_FALSE);
    }

    const std::vector<Edit>& edits() const { return edits_; }
    int dropped() const { return dropped_; }

private:
    // One xmlns declaration. bindings_ grows at each start tag and is cut back at its end tag, so
    // a later binding hides an earlier one with the same prefix.
    struct Binding {
        std::string prefix;
        std::string uri;
    };

    // "uri\nlocal" for a qualified name; attributes without a prefix are in no namespace.
    std::string resolve(const std::string& qualified, bool attribute) const
    {
        // The parser is not namespace-aware, so prefixes are resolved here, innermost binding
        // first. With dc bound to a URI U, "dc:title" becomes "U\ntitle", whether it was written
        // as an attribute or as an element. An unbound prefix p gives "?p\ntitle".
        const std::size_t colon = qualified.find(':');
        const std::string prefix = colon == std::string::npos ? std::string() : qualified.substr(0, colon);
        const std::string local = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
        if (prefix.empty() && attribute)
            return "\n" + local;
        for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding)
            if (binding->prefix == prefix)
                return binding->uri + "\n" + local;
        return "?" + prefix + "\n" + local;
    }

    bool isRdf(const std::string& resolved, const char* local) const { return resolved == kRdfNamespace + "\n" + local; }

    // Attributes that say something about the element's syntax rather than the photo.
    bool isSyntax(const std::string& qualified) const
    {
        // xmlns and xml: attributes, and rdf: ones such as rdf:about, are never counted as
        // properties, so two descriptions that both carry rdf:about keep it.
        return qualified.rfind("xmlns", 0) == 0 || qualified.rfind("xml:", 0) == 0 ||
               resolve(qualified, true).rfind(kRdfNamespace + "\n", 0) == 0;
    }

    // A deque never moves its elements as it grows, so the pointers that Elements hold stay valid.
    PropertySet* newSet()
    {
        sets_.emplace_back();
        return &sets_.back();
    }

    void start(const XML_Char* name, const XML_Char** attributes)
    {
        Element element;
        // One XML_Parse call covers the whole text, so this index is an offset into it; the count
        // is the start tag's length, and for an empty element it covers the whole tag.
        element.start = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
        element.startLength = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
        // Recorded before this element's own declarations are pushed, so end() can drop just
        // those.
        element.bindings = bindings_.size();
        // The parent is read only before this element is pushed, since push_back can move the
        // stack.
        const Element* parent = stack_.empty() ? nullptr : &stack_.back();
        element.inRemoved = parent && (parent->inRemoved || parent->removed);
        if (element.inRemoved) {
            stack_.push_back(element);
            return;
        }
        for (const XML_Char** attribute = attributes; *attribute; attribute += 2) {
            const std::string attributeName = attribute[0];
            if (attributeName == "xmlns")
                bindings_.push_back({"", attribute[1]});
            else if (attributeName.rfind("xmlns:", 0) == 0)
                bindings_.push_back({attributeName.substr(6), attribute[1]});
        }
        const std::string resolved = resolve(name, false);
        // A name that is already in the parent's set is removed with all its content. Example: two
        // descriptions under rdf:RDF, each with a dc:title element. They share one set, so the
        // second title goes; so does a dc:title element after a dc:title attribute.
        if (parent && parent->properties && !parent->properties->insert(resolved).second) {
            element.removed = true;
            ++dropped_;
        } else if (isRdf(resolved, "RDF")) {
            element.rdfRoot = true;
            element.shared = newSet();
        } else if (isRdf(resolved, "Description")) {
            // A description nested inside a property is a value of its own, with its own set.
            element.properties = parent && parent->rdfRoot ? parent->shared : newSet();
            keepFirstAttributes(name, attributes, *element.properties, element);
        } else {
            // Only a parseType="Resource" property gets a set. Plain properties, rdf:Bag, rdf:Seq
            // and rdf:li have none, so repeated list items are never checked.
            for (const XML_Char** attribute = attributes; *attribute; attribute += 2)
                if (isRdf(resolve(attribute[0], true), "parseType") && std::string(attribute[1]) == "Resource")
                    element.properties = newSet();
        }
        stack_.push_back(element);
    }

    // Leaves out the property attributes of a description given before, by
    // writing its start tag again without them.
    void keepFirstAttributes(const XML_Char* name, const XML_Char** attributes, PropertySet& properties,
                             const Element& element)
    {
        // The tag is rebuilt from expat's decoded values. It is written into the packet only when
        // an attribute was dropped; otherwise the original bytes stay.
        std::string tag = std::string("<") + name;
        bool changed = false;
        for (const XML_Char** attribute = attributes; *attribute; attribute += 2) {
            // Every property attribute is inserted, including the kept ones, so a later child
            // element or description with the same property is dropped.
            if (!isSyntax(attribute[0]) && !properties.insert(resolve(attribute[0], true)).second) {
                changed = true;
                ++dropped_;
                continue;
            }
            tag += std::string(" ") + attribute[0] + "=\"" + escaped(attribute[1]) + "\"";
        }
        if (!changed)
            return;
        // An empty element's start tag ends in "/>", and the rebuilt tag must end the same way or
        // the element would be left open.
        const bool empty = element.startLength >= 2 && packet_.compare(element.start + element.startLength - 2, 2, "/>") == 0;
        tag += empty ? "/>" : ">";
        edits_.push_back({element.start, element.start + element.startLength, tag});
    }

    void end()
    {
        const Element& element = stack_.back();
        if (element.removed) {
            // An empty element's end comes with no bytes of its own.
            const std::size_t count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
            // Example: a removed "<dc:x>a</dc:x>" whose start tag is at 100 and whose end tag is
            // at 107 with 7 bytes gives the range [100, 114).
            const std::size_t end =
                count == 0 ? element.start + element.startLength
                           : static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)) + count;
            edits_.push_back({element.start, end, {}});
        }
        // Restores the bindings to the ones in force before this element.
        bindings_.resize(std::min(bindings_.size(), element.bindings));
        stack_.pop_back();
    }

    // Values arrive decoded, so they are escaped again for a double-quoted attribute. Tab, LF and
    // CR are written as character references, since a reader turns literal ones in an attribute
    // into spaces.
    static std::string escaped(const std::string& value)
    {
        std::string text;
        for (const char c : value) {
            switch (c) {
            case '&': text += "&amp;"; break;
            case '<': text += "&lt;"; break;
            case '"': text += "&quot;"; break;
            case '\t': text += "&#x9;"; break;
            case '\n': text += "&#xA;"; break;
            case '\r': text += "&#xD;"; break;
            default: text += c;
            }
        }
        return text;
    }

    XML_Parser parser_;
    const std::string& packet_;
    std::vector<Element> stack_;
    std::vector<Binding> bindings_;
    std::deque<PropertySet> sets_;
    std::vector<Edit> edits_;
    // Counts each removed element and each dropped attribute.
    int dropped_ = 0;
};

} // namespace

XmpRepair repairXmp(const std::string& packet)
{
    XmpRepair repair;
    // Every early return gives the input unchanged.
    repair.packet = packet;
    // Writers pad the packet with zero bytes, which are no part of the XML.
    const std::string xml = packet.substr(0, packet.find_last_not_of('\0') + 1);
    // The custom deleter frees the parser on every return path.
    const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    // XML_Parse takes its length as an int.
    if (!parser || xml.empty() || xml.size() > static_cast<std::size_t>(INT32_MAX))
        return repair;
    Repairer repairer(parser.get(), xml);
    XML_SetUserData(parser.get(), &repairer);
    XML_SetElementHandler(parser.get(), Repairer::onStart, Repairer::onEnd);
    XML_SetStartDoctypeDeclHandler(parser.get(), Repairer::onDoctype);
    // XML_TRUE marks this as the only chunk, so the document must be complete.
    repair.wellFormed = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    // A well-formed packet with nothing repeated is returned as it is, with wellFormed true.
    if (!repair.wellFormed || repairer.dropped() == 0)
        return repair;

    std::vector<Edit> edits = repairer.edits();
    // The edits are sorted so that the splice can walk the packet once, from front to back.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string repaired;
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        repaired.append(xml, at, edit.begin - at);
        repaired += edit.text;
        at = edit.end;
    }
    // xml is a prefix of packet, so offsets in one hold in the other.
    repaired.append(packet, at, std::string::npos); // the padding too
    repair.packet = std::move(repaired);
    repair.droppedProperties = repairer.dropped();
    return repair;
}
