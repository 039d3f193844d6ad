// Writes the hostile files of hostile_files.h, and the other files the
// command-line measurements of scripts/hostile-files-check.sh take, into a folder:
//   write_hostile_files FOLDER
#include <cstdio>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "hostile_files.h"
#include "photo_files.h"
#include "test_images.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: write_hostile_files FOLDER\n", stderr);
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    for (const HostileFile& file : hostileFiles())
        writeBytes((folder / file.name).string(), file.bytes);
    // A header claiming the largest size a PNG holds, whose estimate once overflowed.
    writePngClaimingSize((folder / "largest-claim.png").string(), 2147483647u, 2147483647u);
    // A colour profile larger than a JPEG holds.
    writeTaggedFile((folder / "large-profile.tif").string(), samplePhotoRegion(24, 32), 1,
                    testIccProfile(20000000));
    // Transparent bands over a red secret.
    cv::Mat transparent(24, 30, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    transparent(cv::Rect(10, 0, 10, 24)).setTo(cv::Scalar(0, 255, 0, 128));
    transparent(cv::Rect(20, 0, 10, 24)).setTo(cv::Scalar(255, 0, 0, 255));
    cv::imwrite((folder / "transparent.png").string(), transparent);
    // A strip whose result, twice as wide, is wider than a JPEG holds.
    cv::imwrite((folder / "wide.png").string(), cv::Mat(1, 40000, CV_8UC3, cv::Scalar::all(128)));
    return 0;
}
