#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One fuzz target per parser of the file library, and a read-then-write round
// trip. Each takes any bytes, must neither crash nor hang, and checks with
// fuzzCheck what it must keep. libFuzzer drives them in the fuzz build; the
// regression tests replay the inputs that once broke them.

void fuzzImageHeader(const std::uint8_t* data, std::size_t size);   // sizes from headers
void fuzzImageDamage(const std::uint8_t* data, std::size_t size);   // the damage checks
void fuzzMetadataRead(const std::uint8_t* data, std::size_t size);  // metadata reading
void fuzzMetadataWrite(const std::uint8_t* data, std::size_t size); // metadata and chunk writing
void fuzzHeifRead(const std::uint8_t* data, std::size_t size);      // HEIF containers
void fuzzImageRead(const std::uint8_t* data, std::size_t size);     // the whole reading
void fuzzRoundTrip(const std::uint8_t* data, std::size_t size);     // reading, then writing every format
void fuzzXmpRepair(const std::uint8_t* data, std::size_t size);     // XMP packets repaired and read

struct FuzzTarget {
    std::string_view name;
    void (*run)(const std::uint8_t* data, std::size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"image_header", fuzzImageHeader}, {"image_damage", fuzzImageDamage}, {"metadata_read", fuzzMetadataRead},
    {"metadata_write", fuzzMetadataWrite}, {"heif_read", fuzzHeifRead}, {"image_read", fuzzImageRead},
    {"round_trip", fuzzRoundTrip}, {"xmp_repair", fuzzXmpRepair},
};
