/*
 * Reads TIFF bytes held in memory through libtiff's client interface. MemoryFile pairs the
 * caller's vector with a cursor, and the read, seek and size callbacks serve libtiff from it while
 * writes are refused. open wraps TIFFClientOpenExt with silenced handlers and returns a pointer
 * that calls TIFFClose. decodeTiffWithAlpha classifies the first directory with alphaLayout, sizes
 * a matrix from its dimensions, fills it piece by piece with readPieces, then turns it into BGRA.
 * Each caller declares its MemoryFile before the Tiff opened on it, so the file outlives libtiff's
 * use of it.
 */
#include "tiff_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <tiffio.h>

namespace {

// The file's bytes as libtiff's client reads them.
struct MemoryFile {
    // Held by reference: the caller's vector must outlive both this struct and the TIFF opened on
    // it.
    const std::vector<unsigned char>& bytes;
    // The read position; seekTo may move it past the end, which readBytes treats as end of file.
    toff_t at = 0;
};

tmsize_t readBytes(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // A negative size or a position at or past the end reads nothing, and libtiff sees a short
    // read.
    if (size < 0 || file->at >= file->bytes.size())
        return 0;
    // Clipped to what is left: with 100 bytes, the position at 90 and 32 asked for, 10 are copied
    // and the position becomes 100.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(size), file->bytes.size() - file->at);
    std::memcpy(buffer, file->bytes.data() + file->at, count);
    file->at += count;
    return static_cast<tmsize_t>(count);
}

// The file is opened for reading only, so any write reports zero bytes written.
tmsize_t refuseWriting(thandle_t, void*, tmsize_t)
{
    return 0;
}

// Any other whence counts from the start; the position is not clamped here.
toff_t seekTo(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
    file->at = base + offset;
    return file->at;
}

// The bytes belong to the caller, so there is nothing to release.
int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOf(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// libtiff's messages say what OpenCV's reading says anyway; kept quiet.
int quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

using Tiff = std::unique_ptr<TIFF, void (*)(TIFF*)>;

// Mode "r" opens for reading, and "m" stops libtiff from trying to map the file into memory, which
// the callbacks here do not offer.
Tiff open(MemoryFile& file)
{
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                              TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
    return Tiff(TIFFClientOpenExt("image", "rm", &file, readBytes, refuseWriting, seekTo, closeNothing, sizeOf,
                                  nullptr, nullptr, options.get()),
                TIFFClose);
}

// How a TIFF that decodeTiffWithAlpha reads stores its pixels.
enum class AlphaLayout { None, RgbUnassociated, GreyUnassociated, GreyAssociated };

// Gives None unless the pixels are contiguous and there is exactly one extra sample. A missing
// Photometric tag also gives None, since it is read without a default. Example: 2 samples of 16
// bits, MinIsBlack, ExtraSamples {1} gives GreyAssociated with depth CV_16U.
AlphaLayout alphaLayout(TIFF* tiff, int& depth)
{
    std::uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) || !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar) || planar != PLANARCONFIG_CONTIG ||
        !TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) || extraCount != 1)
        return AlphaLayout::None;
    // Set before the layout is settled; callers ignore it when the result is None.
    depth = bits == 16 ? CV_16U : CV_8U;
    if (samples == 4 && bits == 8 && photometric == PHOTOMETRIC_RGB && extra[0] == EXTRASAMPLE_UNASSALPHA)
        return AlphaLayout::RgbUnassociated;
    if (samples != 2 || (bits != 8 && bits != 16) || photometric != PHOTOMETRIC_MINISBLACK)
        return AlphaLayout::None;
    // Any extra sample other than associated alpha, including unspecified, is read as
    // unassociated.
    return extra[0] == EXTRASAMPLE_ASSOCALPHA ? AlphaLayout::GreyAssociated : AlphaLayout::GreyUnassociated;
}

// Copies the decoded pieces (strips, or tiles) of the image into `image`, as stored.
bool readPieces(TIFF* tiff, cv::Mat& image, bool tiled)
{
    // A strip spans the whole width, so the inner loop below runs once per strip.
    std::uint32_t pieceWidth = static_cast<std::uint32_t>(image.cols), pieceRows = 0;
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &pieceWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &pieceRows);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &pieceRows);
        // A file whose strip is defaulted or taller than the image gets a buffer only as tall as
        // the image.
        pieceRows = std::min<std::uint32_t>(pieceRows, static_cast<std::uint32_t>(image.rows));
    }
    // Guards the casts to int below.
    if (pieceWidth == 0 || pieceRows == 0 || pieceWidth > INT32_MAX || pieceRows > INT32_MAX)
        return false;
    cv::Mat piece(static_cast<int>(pieceRows), static_cast<int>(pieceWidth), image.type());
    // The bytes of one whole piece; libtiff decodes at most this many into it.
    const tmsize_t pieceSize = static_cast<tmsize_t>(piece.total() * piece.elemSize());
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(image.rows); y += pieceRows) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(image.cols); x += pieceWidth) {
            const tmsize_t read = tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, 0), piece.data,
                                                              pieceSize)
                                        : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, 0), piece.data,
                                                               pieceSize);
            // Only an error is refused; a short last strip still copies, and only the rows inside
            // the image are kept.
            if (read < 0)
                return false;
            // Edge pieces are clipped: an image 100 wide with 64-wide tiles copies 36 columns from
            // the tile at x = 64.
            const int width = static_cast<int>(std::min<std::uint32_t>(pieceWidth, image.cols - x));
            const int rows = static_cast<int>(std::min<std::uint32_t>(pieceRows, image.rows - y));
            piece(cv::Rect(0, 0, width, rows))
                .copyTo(image(cv::Rect(static_cast<int>(x), static_cast<int>(y), width, rows)));
        }
    }
    return true;
}

// Grey and alpha as BGRA; associated alpha divided out: grey = stored * full / alpha.
cv::Mat bgraFromGreyAlpha(const cv::Mat& greyAlpha, bool associated)
{
    // planes[0] is grey, planes[1] alpha.
    cv::Mat planes[2];
    cv::split(greyAlpha, planes);
    if (associated) {
        const double full = greyAlpha.depth() == CV_16U ? 65535.0 : 255.0;
        cv::Mat grey;
        // Rounded and saturated: at 8 bits, stored 64 with alpha 128 gives 64 * 255 / 128 = 127.5,
        // stored as 128.
        cv::divide(planes[0], planes[1], grey, full, greyAlpha.depth()); // 0 where alpha is 0
        planes[0] = grey;
    }
    // Grey is repeated into blue, green and red; alpha stays last.
    const cv::Mat parts[] = {planes[0], planes[0], planes[0], planes[1]};
    cv::Mat bgra;
    cv::merge(parts, 4, bgra);
    return bgra;
}

} // namespace

std::optional<cv::Mat> decodeTiffWithAlpha(const std::vector<unsigned char>& bytes)
{
    MemoryFile file{bytes};
    const Tiff tiff = open(file);
    int depth = CV_8U;
    // A file libtiff cannot open falls to None too, leaving it to OpenCV.
    const AlphaLayout layout = tiff ? alphaLayout(tiff.get(), depth) : AlphaLayout::None;
    if (layout == AlphaLayout::None)
        return std::nullopt;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // From here the layout is one this function handles, so a failure gives an empty matrix rather
    // than None, keeping the file from OpenCV's reading.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return cv::Mat();
    const int channels = layout == AlphaLayout::RgbUnassociated ? 4 : 2;
    cv::Mat stored(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(depth, channels));
    if (!readPieces(tiff.get(), stored, TIFFIsTiled(tiff.get()) != 0))
        return cv::Mat();
    if (layout != AlphaLayout::RgbUnassociated)
        return bgraFromGreyAlpha(stored, layout == AlphaLayout::GreyAssociated);
    cv::Mat bgra;
    // libtiff stores red first; OpenCV expects blue first.
    cv::cvtColor(stored, bgra, cv::COLOR_RGBA2BGRA);
    return bgra;
}

// True only for Photometric Separated with 4 samples and no ExtraSamples tag, or one with a count
// of 0.
bool isTiffWithoutAlphaSample(const std::vector<unsigned char>& bytes)
{
    MemoryFile file{bytes};
    const Tiff tiff = open(file);
    std::uint16_t samples = 0, photometric = 0, extraCount = 0;
    std::uint16_t* extra = nullptr;
    return tiff && TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_SEPARATED &&
           TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) && samples == 4 &&
           (!TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) || extraCount == 0);
}

// Opening reads the first directory, so success alone answers the question.
bool tiffDirectoryReads(const std::vector<unsigned char>& bytes)
{
    MemoryFile file{bytes};
    return open(file) != nullptr;
}
