#pragma once

#include <string>
#include <vector>

// Small valid files of every format the file library reads, plain and with
// what photos carry (profile, EXIF with an orientation, XMP, IPTC, alpha, 16
// bits), as the seeds from which the fuzzers mutate. Made by the encoders,
// never committed.
struct SeedFile {
    std::string name; // with the format's extension
    std::vector<unsigned char> bytes;
};

std::vector<SeedFile> seedFiles();

// XMP packets as the file library meets them, for the XMP target: a camera's,
// one giving properties twice as raw converters do, one larger than a JPEG
// segment holds.
std::vector<SeedFile> seedXmpPackets();

// An XMP packet of `bytes` bytes, most of them one property's value.
std::string largeXmpPacket(std::size_t bytes);
