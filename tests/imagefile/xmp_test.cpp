// XMP as raw converters and phones write it: properties given twice, which
// Exiv2's XMP toolkit refuses whole, and extended XMP spread over several
// JPEG segments. Neither is lost on its way to the result.
#include <gtest/gtest.h>

#include <map>

#include <exiv2/exiv2.hpp>

#include "damaged_files.h"
#include "image_file.h"
#include "md5.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"
#include "xmp_repair.h"

namespace {

const std::string kLens = "Zentavo 50mm F1.8";

std::string packet(const std::string& descriptions)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
           "xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\">\n" +
           descriptions + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The properties of an XMP packet as Exiv2 reads them; empty when it cannot.
std::map<std::string, std::string> propertiesOf(const std::string& xmp)
{
    Exiv2::XmpData data;
    std::map<std::string, std::string> properties;
    if (Exiv2::XmpParser::decode(data, xmp) == 0)
        for (const Exiv2::Xmpdatum& datum : data)
            properties[datum.key()] = datum.toString();
    return properties;
}

class XmpTest : public testing::Test {
protected:
    std::string path(const std::string& name) const { return folder / name; }

    const TempFolder folder{std::string("xmp-") + testing::UnitTest::GetInstance()->current_test_info()->name()};
    const cv::Mat pixels = samplePhotoRegion(16, 24);
};

} // namespace

// Each repeated property goes and the first value stays, read from the photo
// and carried into every result; one warning says so.
TEST_F(XmpTest, PropertiesGivenTwiceAreRepairedKeepingTheFirst)
{
    const struct {
        const char* what;
        std::string descriptions;
    } cases[] = {
        {"the lens in two descriptions, as an attribute and as an element",
         "<rdf:Description rdf:about=\"\" aux:Lens=\"" + kLens + "\"/>\n"
         "<rdf:Description rdf:about=\"\"><aux:Lens>Other</aux:Lens></rdf:Description>\n"},
        {"an element twice", "<rdf:Description rdf:about=\"\"><aux:Lens>" + kLens +
                                 "</aux:Lens><aux:Lens>Other</aux:Lens></rdf:Description>\n"},
        {"an attribute after the element, beside one that stays",
         "<rdf:Description rdf:about=\"\"><aux:Lens>" + kLens + "</aux:Lens></rdf:Description>\n"
         "<rdf:Description rdf:about=\"\" aux:Lens=\"Other\" dc:format=\"image/jpeg\"/>\n"},
        {"a field twice in a structure",
         "<rdf:Description rdf:about=\"\" aux:Lens=\"" + kLens + "\"><exif:Flash rdf:parseType=\"Resource\">"
         "<exif:Fired>False</exif:Fired><exif:Fired>True</exif:Fired></exif:Flash></rdf:Description>\n"},
    };
    for (const auto& testCase : cases) {
        const std::string xmp = packet(testCase.descriptions);
        ASSERT_TRUE(propertiesOf(xmp).empty()) << testCase.what << ": Exiv2 reads it as it is";
        const XmpRepair repair = repairXmp(xmp);
        EXPECT_EQ(repair.droppedProperties, 1) << testCase.what;
        EXPECT_EQ(repair.packet.find("Other"), std::string::npos) << repair.packet;
        EXPECT_EQ(repairXmp(repair.packet).droppedProperties, 0) << testCase.what;

        writeBytes(path("raw.jpg"), jpegWithXmp(pixels, xmp));
        std::string warning;
        const ImageReading reading = readImageFile(path("raw.jpg"));
        EXPECT_EQ(reading.warning, "The XMP metadata gave a property twice; its first value was kept")
            << testCase.what;
        EXPECT_EQ(propertiesOf(reading.image.metadata.xmp)["Xmp.aux.Lens"], kLens) << testCase.what;
        for (const char* output : {"out.jpg", "out.png", "out.tif", "out.webp"}) {
            ASSERT_EQ(writeImageFile(path(output), reading.image, {}, &warning), "") << output;
            EXPECT_EQ(readFileTags(path(output))["Xmp.aux.Lens"], kLens) << testCase.what << " " << output;
        }
    }
    const XmpRepair attribute = repairXmp(packet(cases[2].descriptions));
    EXPECT_NE(attribute.packet.find("<rdf:Description rdf:about=\"\" dc:format=\"image/jpeg\"/>"), std::string::npos)
        << attribute.packet;
}

// What cannot be repaired is carried as it is while it is XML, and only
// left out when it is not; a packet declaring a document type is not XML here.
// One that Exiv2's decoder throws on is read (once Exiv2 gave up on the whole
// file), but not written, where it would break every Exiv2 reader of the result.
TEST_F(XmpTest, UnreadableXmpIsCarriedAsItIsUnlessItIsNoXml)
{
    const std::string undeclared = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                   "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                   "rdf:about=\"\"><lens:Name>" + kLens + "</lens:Name></rdf:Description></rdf:RDF>"
                                   "</x:xmpmeta>";
    const char* const unchanged = "The XMP metadata could not be read and is carried unchanged";
    const char* const notXml = "Damaged metadata was left out: the XMP metadata is not well-formed XML";
    const struct {
        const char* what;
        std::string xmp;
        bool carried, written;
        const char* warning;
        const char* writeWarning;
    } cases[] = {
        {"a prefix never declared", undeclared, true, true, unchanged, ""},
        // Exiv2 takes a text beginning "type=" for a type, and throws on one it does not know.
        {"a text Exiv2 throws on",
         packet("<rdf:Description rdf:about=\"\" aux:Lens=\"" + kLens + "\" dc:format=\"type=vo\"/>"), true, false,
         unchanged, "The XMP metadata was left out: Exiv2, with which many programs read metadata, fails on it"},
        {"cut short", packet("<rdf:Description rdf:about=\"\" aux:Lens=\"x\"/>").substr(0, 300), false, false,
         notXml, ""},
        {"a document type", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + undeclared, false, false, notXml, ""},
    };
    for (const auto& testCase : cases) {
        writeBytes(path("raw.jpg"), jpegWithXmp(pixels, testCase.xmp));
        const ImageReading reading = readImageFile(path("raw.jpg"));
        ASSERT_EQ(reading.error, "") << testCase.what;
        EXPECT_EQ(reading.warning, testCase.warning) << testCase.what;
        EXPECT_EQ(reading.image.metadata.xmp, testCase.carried ? testCase.xmp : "") << testCase.what;
        for (const char* output : {"out.jpg", "out.png", "out.tif", "out.webp"}) {
            std::string warning;
            ASSERT_EQ(writeImageFile(path(output), reading.image, {}, &warning), "") << output;
            EXPECT_EQ(warning, testCase.writeWarning) << testCase.what << " " << output;
            const FileBytes written = readBytes(path(output));
            EXPECT_EQ(offsetsOf(written, kLens).size(), testCase.written ? 1u : 0u) << testCase.what << " " << output;
        }
    }
}

// A phone's depth map in extended XMP: merged into the packet when read,
// whole in a PNG, and split again for a JPEG: the standard packet in one
// segment naming the extension by the MD5 digest of its bytes.
TEST_F(XmpTest, ExtendedXmpIsCarriedWhole)
{
    EXPECT_EQ(md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(md5Hex(std::string(1000, 'a')), "CABE45DCC9AE5B66BA86600CCA6B8BA8");

    std::string depth(150000, 'A');
    for (std::size_t i = 0; i < depth.size(); ++i)
        depth[i] = static_cast<char>('A' + i * 7 % 26);
    const std::string extension =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" GDepth:Data=\"" +
        depth + "\"/></rdf:RDF></x:xmpmeta>";
    const std::string guid = md5Hex(extension);
    const std::string standard =
        packet("<rdf:Description rdf:about=\"\" aux:Lens=\"" + kLens + "\" xmpNote:HasExtendedXMP=\"" + guid + "\"/>\n");
    writeBytes(path("phone.jpg"), jpegWithXmp(pixels, standard, extension, guid));

    std::string warning;
    const ImageReading reading = readImageFile(path("phone.jpg"));
    EXPECT_EQ(reading.warning, "");
    auto properties = propertiesOf(reading.image.metadata.xmp);
    EXPECT_EQ(properties["Xmp.aux.Lens"], kLens);
    EXPECT_EQ(properties["Xmp.GDepth.Data"], depth);
    EXPECT_EQ(properties.count("Xmp.xmpNote.HasExtendedXMP"), 0u);

    ASSERT_EQ(writeImageFile(path("out.png"), reading.image, {}, &warning), "");
    EXPECT_EQ(readFileTags(path("out.png"))["Xmp.GDepth.Data"], depth);
    EXPECT_FALSE(readFileTags(path("out.png")).has("Xmp.xmpNote.HasExtendedXMP"));

    ASSERT_EQ(writeImageFile(path("out.jpg"), reading.image, {}, &warning), "");
    EXPECT_EQ(warning, "");
    const FileTags tags = readFileTags(path("out.jpg")); // Exiv2 reads the standard packet alone
    EXPECT_EQ(tags["Xmp.aux.Lens"], kLens);
    const std::string written = tags["Xmp.xmpNote.HasExtendedXMP"];
    ASSERT_EQ(written.size(), 32u);
    // The parts put together by hand, in the order of their offsets, which here is the file's.
    const FileBytes bytes = readBytes(path("out.jpg"));
    std::string parts;
    for (const std::size_t at : offsetsOf(bytes, std::string("http://ns.adobe.com/xmp/extension/", 35) + written)) {
        const std::size_t length = bytes[at - 2] << 8 | bytes[at - 1];
        parts.append(bytes.begin() + static_cast<std::ptrdiff_t>(at + 75),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at - 2 + length));
    }
    EXPECT_EQ(md5Hex(parts), written);
    EXPECT_EQ(propertiesOf(parts)["Xmp.GDepth.Data"], depth);
    EXPECT_EQ(propertiesOf(readImageFile(path("out.jpg")).image.metadata.xmp)["Xmp.GDepth.Data"], depth);

    // Without its extension the reference goes, with a warning; the rest stays.
    writeBytes(path("lost.jpg"), jpegWithXmp(pixels, standard));
    const ImageReading lost = readImageFile(path("lost.jpg"));
    EXPECT_EQ(lost.warning,
              "Damaged metadata was left out: the extended XMP the XMP metadata names is missing or unreadable");
    properties = propertiesOf(lost.image.metadata.xmp);
    EXPECT_EQ(properties["Xmp.aux.Lens"], kLens);
    EXPECT_EQ(properties.count("Xmp.xmpNote.HasExtendedXMP"), 0u);
}
