#pragma once

#include <string>
#include <vector>

// Files damaged the ways files get damaged, made from sound ones.

using FileBytes = std::vector<unsigned char>;

FileBytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const FileBytes& bytes);

// The first `fraction` of `bytes`, as a copy or download cut short leaves it.
FileBytes truncated(const FileBytes& bytes, double fraction);

// `bytes` with the byte at `at` inverted, as a failing disk or cable leaves it.
FileBytes flipped(const FileBytes& bytes, std::size_t at);

// The offsets of every `text` in `bytes`, and of the first, which must be there (else it throws).
std::vector<std::size_t> offsetsOf(const FileBytes& bytes, const std::string& text);
std::size_t offsetOf(const FileBytes& bytes, const std::string& text);
