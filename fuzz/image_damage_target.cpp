#include "fuzz_targets.h"

#include "fuzz_support.h"
#include "image_damage.h"
#include "image_header.h"

// The damage check runs, as in reading, only on files whose header fits the
// budget; what it finds is one sentence.
void fuzzImageDamage(const std::uint8_t* data, std::size_t size)
{
    const FuzzBytes file = bytesOf(data, size);
    const auto header = readImageHeader(file);
    if (!header || decodingBytes(*header) > kFuzzReadBudget)
        return;
    const std::string damage = findDamage(file);
    if (!damage.empty()) {
        checkSentence(damage, "a damage report");
        fuzzCheck(damage.rfind("The file is ", 0) == 0, "a damage report that does not say so: " + damage);
    }
}
