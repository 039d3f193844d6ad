#include "image_damage.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>
#include <jerror.h> // after jpeglib.h, which it builds on
#include <zlib.h>

#include "byte_reader.h"
#include "image_container.h"
#include "saturating.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string truncated(const char* format)
{
    return std::string("The file is truncated: its ") + format + " data ends early";
}

// "its IDAT chunk", or "a chunk" where the type is not the four letters it
// must be: the file's bytes go into no message unchecked.
std::string chunkName(const unsigned char* type)
{
    const bool letters = std::all_of(type, type + 4, [](unsigned char c) { return std::isalpha(c); });
    return letters ? "its " + std::string(reinterpret_cast<const char*>(type), 4) + " chunk" : "a chunk";
}

// Walks the chunks to IEND, checking the checksum of each critical chunk
// (those that hold the pixels). A bad checksum in an ancillary chunk only
// loses that chunk, as every PNG reader does.
std::string pngDamage(const Bytes& file)
{
    const ByteReader in(file, true);
    std::size_t at = 8;
    while (true) {
        const auto length = in.uint(at, 4);
        if (!length || !in.has(at + 4, 4))
            return truncated("PNG");
        if (*length > 0x7fffffffu)
            return "The file is damaged: a PNG chunk has an impossible length";
        if (!in.has(at + 8, std::size_t{*length} + 4))
            return truncated("PNG");
        const unsigned char* type = file.data() + at + 4;
        const bool critical = (type[0] & 0x20) == 0;
        if (critical) {
            const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), type, static_cast<uInt>(*length + 4));
            if (crc != *in.uint(at + 8 + *length, 4))
                return "The file is damaged: the checksum of " + chunkName(type) + " does not match";
        }
        if (in.matches(at + 4, "IEND"))
            return {};
        at += 12 + std::size_t{*length};
    }
}

// libjpeg's warnings that mean lost or garbled pixels; the others (an unknown
// JFIF revision, a bad ICC marker) concern what comes beside them.
bool damagesPixels(int messageCode)
{
    switch (messageCode) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
        return true;
    default:
        return false;
    }
}

// More scans than any encoder writes: each one passes over the whole image
// again, so a small file of thousands of them would take minutes to decode.
constexpr int kMaxJpegScans = 100;

struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf stop;
    int firstDamageCode = 0;
    char firstDamage[JMSG_LENGTH_MAX] = {};
    bool tooManyScans = false;
};

// The first warning that damages pixels ends the check: the rest of the data
// would only be decoded as filler.
void onJpegMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && errors->firstDamageCode == 0 && damagesPixels(errors->manager.msg_code)) {
        errors->firstDamageCode = errors->manager.msg_code;
        errors->manager.format_message(info, errors->firstDamage);
        std::longjmp(errors->stop, 1);
    }
}

void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->stop, 1);
}

void onJpegProgress(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        errors->tooManyScans = true;
        std::longjmp(errors->stop, 1);
    }
}

// Reads every scan's entropy-coded data (the coefficients, without the
// inverse transform), which is where truncation and corruption show.
// A fatal error is left to the decoder, which meets it too and says so.
std::string jpegDamage(const Bytes& file)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.emit_message = onJpegMessage;
    errors.manager.error_exit = onJpegError;
    jpeg_create_decompress(&info);
    errors.progress.progress_monitor = onJpegProgress;
    info.progress = &errors.progress;
    if (setjmp(errors.stop) == 0) {
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_read_coefficients(&info);
    }
    jpeg_destroy_decompress(&info);

    if (errors.tooManyScans)
        return "The file is damaged: its JPEG data is split into more than " + std::to_string(kMaxJpegScans) +
               " scans";
    if (errors.firstDamageCode == JWRN_JPEG_EOF)
        return truncated("JPEG");
    if (errors.firstDamageCode != 0) {
        std::string detail = errors.firstDamage;
        const std::string prefix = "Corrupt JPEG data: ";
        if (detail.rfind(prefix, 0) == 0)
            detail.erase(0, prefix.size());
        return "The file is damaged: its JPEG data is corrupt (" + detail + ")";
    }
    return {};
}

// Uncompressed pixel rows must all be there.
std::string bmpDamage(const Bytes& file)
{
    const ByteReader in(file, false);
    const auto offset = in.uint(10, 4), infoSize = in.uint(14, 4);
    if (!offset || !infoSize || *infoSize < 40)
        return {};
    const auto width = in.uint(18, 4), height = in.uint(22, 4), bits = in.uint(28, 2), compression = in.uint(30, 4);
    if (!width || !height || !bits || !compression || (*compression != 0 && *compression != 3))
        return {}; // run-length encoded rows have no fixed size
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(*width) * *bits + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(*height)));
    return saturatingAdd(*offset, saturatingMultiply(rowBytes, rows)) > file.size() ? truncated("BMP") : std::string();
}

// The RIFF container states its length.
std::string webpDamage(const Bytes& file)
{
    const auto length = ByteReader(file, false).uint(4, 4);
    return length && std::uint64_t{*length} + 8 > file.size() ? truncated("WebP") : std::string();
}

} // namespace

std::string findDamage(const std::vector<unsigned char>& file)
{
    switch (containerOf(file)) {
    case ImageContainer::Png:
        return pngDamage(file);
    case ImageContainer::Jpeg:
        return jpegDamage(file);
    case ImageContainer::Bmp:
        return bmpDamage(file);
    case ImageContainer::Webp:
        return webpDamage(file);
    default:
        return {};
    }
}
