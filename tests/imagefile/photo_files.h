#pragma once

#include <map>
#include <string>

#include <opencv2/core.hpp>

// Files that carry what real photos carry, made with Exiv2 independently of
// the image-file module, and a reader of what an output file carries.

// An ICC profile of `size` bytes with a valid header (readers check its length
// field): of a display (`deviceClass` "mntr") for RGB pixels unless told otherwise.
std::string testIccProfile(std::size_t size = 3000, const char* deviceClass = "mntr", const char* colourSpace = "RGB ");

// What writeTaggedFile puts in, for checks on the outputs.
inline constexpr const char* kMake = "Zentavo Optics";
inline constexpr const char* kModel = "Z-1";
inline constexpr const char* kDateTimeOriginal = "2024:05:17 10:42:07";
inline constexpr const char* kGpsLatitude = "48/1 51/1 24/1";
inline constexpr const char* kCreator = "A. Photographer";
inline constexpr const char* kCaption = "Harbour at dawn";

// Writes `stored` (the pixels as the camera stored them) in the format of the
// extension, with EXIF (Make, Model, DateTimeOriginal, Orientation
// `orientation`, GPS position, a thumbnail), XMP (creator, the orientation
// again), IPTC (caption) and, when `profile` is not empty, the colour profile.
void writeTaggedFile(const std::string& path, const cv::Mat& stored, int orientation, const std::string& profile);

// Writes an 8-bit grey-with-alpha PNG, which OpenCV cannot write.
void writeGreyAlphaPng(const std::string& path, const cv::Mat& grey, const cv::Mat& alpha);

// Writes an 8-bit grey PNG whose tRNS chunk makes the grey level `transparent`
// see-through, with `chunks` (whole chunks, such as a gAMA) before its data.
void writeGreyPngWithTransparentLevel(const std::string& path, const cv::Mat& grey, int transparent,
                                      const std::string& chunks = {});

// A whole PNG chunk of `type` holding `data`, its checksum sound.
std::string pngChunk(const std::string& type, const std::string& data);

// Writes grey with alpha (both 8- or both 16-bit) as a two-sample TIFF, the
// alpha associated (the grey multiplied by it, as stored) or not.
void writeGreyAlphaTiff(const std::string& path, const cv::Mat& grey, const cv::Mat& alpha, bool associated);

// Writes 8-bit CMYK pixels (four channels, C M Y K) as a CMYK TIFF without extra samples.
void writeCmykTiff(const std::string& path, const cv::Mat& cmyk);

// Writes 8-bit BGRA `pixels` as an RGB TIFF of 16 x 16 tiles whose fourth
// sample is unassociated alpha (ExtraSamples 2), as image editors write it.
void writeTiledTiffWithAlpha(const std::string& path, const cv::Mat& pixels);

// Writes a structurally sound PNG whose header claims width x height pixels
// of 8-bit colour while its image data holds a few bytes.
void writePngClaimingSize(const std::string& path, unsigned width, unsigned height);

// The colour profile and the tags of a file, as Exiv2 reads them.
struct FileTags {
    std::string iccProfile;
    std::map<std::string, std::string> values; // "Exif.Image.Make" -> "Zentavo Optics", also Xmp.* and Iptc.*
    bool hasThumbnail = false;

    bool has(const std::string& key) const { return values.count(key) != 0; }
    std::string operator[](const std::string& key) const { return has(key) ? values.at(key) : "(missing)"; }
};
FileTags readFileTags(const std::string& path);

// The camera tags of writeTaggedFile as an upright copy of `size` should carry
// them (Orientation 1, its own pixel dimensions, no thumbnail), and how
// `tags` differs: one line per difference, empty when there is none.
std::string differencesFromCarriedTags(const FileTags& tags, cv::Size size);
// The tags that stripping leaves out which `tags` still has, or an empty string.
std::string tagsLeftAfterStripping(const FileTags& tags);

// The upright image a viewer shows for `stored` with an EXIF `orientation`,
// as OpenCV's own colour reading of a JPEG applies it.
cv::Mat uprightAsOpenCvShowsIt(const cv::Mat& stored, int orientation);

// A JPEG of `pixels` whose XMP is `packet`, as it stands (Exiv2 would refuse to
// write one it cannot read), and, when `extension` is given, extended XMP
// named by `guid` in APP1 parts of at most `partSize` bytes.
std::vector<unsigned char> jpegWithXmp(const cv::Mat& pixels, const std::string& packet,
                                       const std::string& extension = {}, const std::string& guid = {},
                                       std::size_t partSize = 65000);
