#include "platform/foundation/random_source.h"

#include <sys/random.h>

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

}  // namespace foundation
