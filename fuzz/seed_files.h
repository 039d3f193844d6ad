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
