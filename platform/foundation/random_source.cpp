#include "platform/foundation/random_source.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace foundation {

namespace {

// Kernel randomness fetched a block at a time, so a listing of many rows does not make one
// system call per row.
class RandomBuffer {
  public:
    uint32_t next() {
        if (pos_ == kWords) refill();
        return words_[pos_++];
    }

  private:
    static constexpr unsigned kWords = 256;
    void refill() {
        auto* bytes = reinterpret_cast<char*>(words_);
        size_t have = 0;
        while (have < sizeof words_) {
            ssize_t n = getrandom(bytes + have, sizeof words_ - have, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        if (have < sizeof words_) {
            std::random_device device;
            for (unsigned i = 0; i < kWords; ++i) words_[i] = device();
        }
        pos_ = 0;
    }
    uint32_t words_[kWords]{};
    unsigned pos_ = kWords;
};

thread_local RandomBuffer randomBuffer;

}  // namespace

uint32_t randomUniform(uint32_t bound) {
    if (bound < 2) return 0;
    // Reject the low values that would make some results more likely than others.
    uint32_t threshold = (0u - bound) % bound;
    for (;;) {
        uint32_t r = randomBuffer.next();
        if (r >= threshold) return r % bound;
    }
}

std::string randomHexDigits(size_t digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(digits, '0');
    for (char& digit : out) digit = kHex[randomUniform(16)];
    return out;
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const size_t length = std::min(a.size(), b.size());
    for (size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace foundation
