/*
 * Computes the MD5 digest of a byte string and spells it as hexadecimal digits. md5Hex feeds each
 * whole 64-byte block, and then one or two padded tail blocks, to processBlock in order.
 * processBlock mixes each block into a four-word state that md5Hex owns. It uses the shift table
 * and the sine table, which is built lazily on first use.
 */
#include "md5.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

// The per-step shift amounts of RFC 1321, four per round.
constexpr std::uint32_t kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// K[i] = floor(2^32 * |sin(i + 1)|).
const std::array<std::uint32_t, 64>& sineTable()
{
    // The table is built once, on the first call, and later calls return the same array.
    static const std::array<std::uint32_t, 64> table = [] {
        std::array<std::uint32_t, 64> k{};
        for (std::size_t i = 0; i < 64; ++i)
            k[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
        return k;
    }();
    return table;
}

// The shift amounts always come from kShifts, so they lie between 4 and 23. That means 32 - bits
// is never 32, which would be an undefined shift.
std::uint32_t rotateLeft(std::uint32_t value, std::uint32_t bits)
{
    return (value << bits) | (value >> (32 - bits));
}

void processBlock(const unsigned char* block, std::array<std::uint32_t, 4>& state)
{
    std::uint32_t words[16];
    // Each message word is read little-endian, so the first byte of each group of four is the
    // lowest byte of the word.
    for (int i = 0; i < 16; ++i)
        words[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::uint32_t f = 0, g = 0;
        // The round is i / 16, and g picks the message word for this step. In round 1, step i = 17
        // gives (85 + 1) % 16 = 6.
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const std::uint32_t rotated = rotateLeft(a + f + sineTable()[i] + words[g], kShifts[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // The block's result is added onto the state carried in from earlier blocks, not stored in its
    // place.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::string md5Hex(const std::string& bytes)
{
    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // A 100-byte input gives whole = 64: one block is processed here and 36 bytes are left for the
    // tail.
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64)
        processBlock(data + at, state);

    // The rest, a one bit, zeros, and the length in bits (little-endian) in one or two blocks.
    unsigned char tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    for (std::size_t i = 0; i < rest; ++i)
        tail[i] = data[whole + i];
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte length fit in one block only when rest is below 56. For
    // example, rest 36 puts the length at bytes 56–63, while rest 60 needs two blocks, with the
    // length at bytes 120–127.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 8 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64)
        processBlock(tail + at, state);

    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Each state word is written least significant byte first, two upper-case digits per byte,
    // giving 32 digits in all.
    for (const std::uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (word >> (8 * i)) & 0xff;
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
    return hex;
}
