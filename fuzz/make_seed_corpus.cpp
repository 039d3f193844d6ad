// Writes the seed corpus of one fuzz target into a folder:
//   make_seed_corpus TARGET FOLDER
// The file-reading targets start from the seed files; metadata_write from the
// camera metadata laid out as it takes its input, for each format it writes,
// and XMP too large for one JPEG segment; xmp_repair from XMP packets.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "fuzz_targets.h"
#include "image_metadata.h"
#include "seed_files.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The layout fuzzMetadataWrite takes: the choice byte, four 16-bit lengths,
// the profile, EXIF, XMP and IPTC, then the container.
std::vector<unsigned char> metadataWriteInput(int choice, const ImageMetadata& metadata,
                                              const std::vector<unsigned char>& container)
{
    std::vector<unsigned char> input{static_cast<unsigned char>(choice)};
    const std::string* parts[] = {&metadata.iccProfile, &metadata.exif, &metadata.xmp, &metadata.iptc};
    for (const std::string* part : parts) {
        input.push_back(static_cast<unsigned char>(part->size()));
        input.push_back(static_cast<unsigned char>(part->size() >> 8));
    }
    for (const std::string* part : parts)
        input.insert(input.end(), part->begin(), part->end());
    input.insert(input.end(), container.begin(), container.end());
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: make_seed_corpus TARGET FOLDER\n", stderr);
        return 2;
    }
    const std::string target = argv[1];
    const fs::path folder = argv[2];
    fs::create_directories(folder);
    if (target == "xmp_repair") {
        for (const SeedFile& seed : seedXmpPackets())
            write(folder / seed.name, seed.bytes);
        return 0;
    }
    const std::vector<SeedFile> seeds = seedFiles();
    if (target != "metadata_write") {
        for (const SeedFile& seed : seeds)
            write(folder / seed.name, seed.bytes);
        return 0;
    }
    // The camera metadata of the seed photos, into each format; then each format's file as a container.
    const char* const extensions[] = {".jpg", ".png", ".tif", ".webp"};
    for (int format = 0; format < 4; ++format) {
        for (const SeedFile& seed : seeds) {
            if (seed.name != std::string("camera") + extensions[format])
                continue;
            const ImageMetadata metadata = readMetadata(seed.bytes).metadata;
            write(folder / ("embed" + std::string(extensions[format])), metadataWriteInput(format, metadata, {}));
            write(folder / ("edit" + std::string(extensions[format])), metadataWriteInput(4 | format, metadata, seed.bytes));
        }
    }
    // XMP as large as the input's layout takes, which a JPEG must split into extended XMP.
    ImageMetadata large;
    large.xmp = largeXmpPacket(65535);
    write(folder / "embed-large-xmp.jpg", metadataWriteInput(0, large, {}));
    return 0;
}

// libx265 keeps an allocation or two per encoder for good; the leak checker is told.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}
