#include "package/lzhuf_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Which scans are built (see LastBelow below): sixteen lanes with SSE2 where
// every processor of the target has it (x86-64); on 32-bit x86 both, the
// SSE2 one taken at start-up when the processor has it; four lanes in a word
// elsewhere. ZV_LZHUF_SCAN_IN_WORDS builds the word scan alone, for its tests.
#if !defined(ZV_LZHUF_SCAN_IN_WORDS) && defined(__SSE2__)
#define ZV_SCAN_SSE2 1
#define ZV_SCAN_WORDS 0
#define ZV_SSE2_TARGET
#elif !defined(ZV_LZHUF_SCAN_IN_WORDS) && defined(__i386__) && defined(__GNUC__)
#define ZV_SCAN_SSE2 1
#define ZV_SCAN_WORDS 1
#define ZV_SSE2_TARGET __attribute__((target("sse2")))
#else
#define ZV_SCAN_SSE2 0
#define ZV_SCAN_WORDS 1
#endif

#if ZV_SCAN_SSE2
#include <emmintrin.h>
#endif
#if ZV_SCAN_SSE2 && ZV_SCAN_WORDS
#include <cpuid.h>
#endif

namespace zv {

using namespace lzhuf;

void lzhuf::FillStartHistory(uint8_t history[N]) {
    std::memset(history, 0, N - WINDOW_START);
    std::memset(history + (N - WINDOW_START), ' ', WINDOW_START);
}

void StartTree(LzhufTree* tree) {
    for (unsigned c = 0; c < N_CHAR; ++c) {
        tree->freq[c] = 1;
        tree->son[c] = static_cast<uint16_t>(c + T);
        tree->prnt[c + T] = static_cast<uint16_t>(c);
    }
    unsigned i = 0;
    for (unsigned j = N_CHAR; j <= R; ++j, i += 2) {
        tree->freq[j] = static_cast<uint16_t>(tree->freq[i] + tree->freq[i + 1]);
        tree->son[j] = static_cast<uint16_t>(i);
        tree->prnt[i] = tree->prnt[i + 1] = static_cast<uint16_t>(j);
    }
    tree->freq[T] = 0xFFFF;
    tree->prnt[R] = 0;
}

void RebuildTree(LzhufTree* tree) {
    uint16_t* const freq = tree->freq;
    uint16_t* const son = tree->son;
    uint16_t* const prnt = tree->prnt;

    // The leaves to the front, in their order, with halved frequencies.
    unsigned j = 0;
    for (unsigned i = 0; i < T; ++i) {
        if (son[i] >= T) {
            freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
            son[j] = son[i];
            ++j;
        }
    }
    // Join pairs from the front; each new node goes after every node of its
    // frequency or less, which keeps the order.
    unsigned i = 0;
    for (j = N_CHAR; j < T; ++j, i += 2) {
        const uint16_t f = static_cast<uint16_t>(freq[i] + freq[i + 1]);
        // The first of freq[0..j-1] above f: they are in order, so a binary
        // search finds it.
        const unsigned k = static_cast<unsigned>(std::upper_bound(freq, freq + j, f) - freq);
        std::memmove(&freq[k + 1], &freq[k], (j - k) * sizeof(freq[0]));
        std::memmove(&son[k + 1], &son[k], (j - k) * sizeof(son[0]));
        freq[k] = f;
        son[k] = static_cast<uint16_t>(i);
    }
    for (i = 0; i < T; ++i) {
        const unsigned k = son[i];
        if (k >= T) {
            prnt[k] = static_cast<uint16_t>(i);
        } else {
            prnt[k] = prnt[k + 1] = static_cast<uint16_t>(i);
        }
    }
}

namespace {

// The last index whose frequency is less than k, looking from n + 2 on (the
// order of frequencies makes it the end of the run that node n has just left;
// freq[n + 1] is known to be less than k). The guard freq[T] ends the scan.
// Candidates are tested several at a time, as 16-bit lanes: on bytes that do
// not compress the runs of equal frequencies are long (more than half of the
// scans pass 4 to 15 nodes), and there the exchanges took a third of the
// decoder's time. The last group tested may reach past the guard, into son[] (read
// through the tree's bytes, so never outside it): the lowest lane that counts
// is taken, and the guard's comes before them.
constexpr size_t kFreqAt = offsetof(LzhufTree, freq);

#if ZV_SCAN_SSE2

// Sixteen lanes in two 128-bit words: x >= k exactly when k - x, saturated at
// 0, is 0, for every 16-bit x and k (the guard 0xFFFF included). The two
// words' verdicts are packed to one byte per lane, so the mask has one bit per
// node.
constexpr unsigned kSse2Lanes = 16;
static_assert(kFreqAt + 2 * (T + kSse2Lanes) <= sizeof(LzhufTree), "a group read at the guard stays inside the tree");

ZV_SSE2_TARGET unsigned LastBelowSse2(const LzhufTree& tree, unsigned n, unsigned k) {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(&tree) + kFreqAt;
    const __m128i ks = _mm_set1_epi16(static_cast<short>(k));
    const __m128i zero = _mm_setzero_si128();
    unsigned l = n + 2;
    for (;;) {
        const __m128i* const at = reinterpret_cast<const __m128i*>(bytes + 2 * static_cast<size_t>(l));
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(ks, _mm_loadu_si128(at)), zero);
        const __m128i high = _mm_cmpeq_epi16(_mm_subs_epu16(ks, _mm_loadu_si128(at + 1)), zero);
        const unsigned atLeast = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        if (atLeast != 0) return l + static_cast<unsigned>(__builtin_ctz(atLeast)) - 1;
        l += kSse2Lanes;
    }
}

#endif

#if ZV_SCAN_WORDS

// Four lanes in one 64-bit word: a lane's top bit in ((x | 0x8000) - k) | x
// is set exactly when x >= k, and no lane borrows from the next, because k is
// at most 0x7FFF for any node but the root.
constexpr unsigned kWordLanes = 4;
static_assert(kFreqAt + 2 * (T + kWordLanes) <= sizeof(LzhufTree), "a group read at the guard stays inside the tree");

inline uint64_t FourLanes(const unsigned char* at) {
    uint64_t lanes;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&lanes, at, sizeof lanes);  // the four lanes in order, in one load
#else
    uint16_t v[4];
    std::memcpy(v, at, sizeof v);
    lanes = static_cast<uint64_t>(v[0]) | static_cast<uint64_t>(v[1]) << 16 | static_cast<uint64_t>(v[2]) << 32 |
            static_cast<uint64_t>(v[3]) << 48;
#endif
    return lanes;
}

inline unsigned LastBelowInWords(const LzhufTree& tree, unsigned n, unsigned k) {
    constexpr uint64_t kTops = 0x8000800080008000u;
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(&tree) + kFreqAt;
    const uint64_t ks = k * 0x0001000100010001u;
    unsigned l = n + 2;
    for (;;) {
        const uint64_t lanes = FourLanes(bytes + 2 * static_cast<size_t>(l));
        const uint64_t atLeast = (((lanes | kTops) - ks) | lanes) & kTops;
        if (atLeast != 0) {
#if defined(__GNUC__)
            return l + static_cast<unsigned>(__builtin_ctzll(atLeast)) / 16 - 1;
#else
            unsigned lane = 0;
            while ((atLeast >> (16 * lane + 15) & 1) == 0) ++lane;
            return l + lane - 1;
#endif
        }
        l += kWordLanes;
    }
}

#endif

#if ZV_SCAN_SSE2 && ZV_SCAN_WORDS

// Asked once, before main; every thread only reads it. Processors older than
// SSE2 (some still run 32-bit Windows) take the word scan, as would a scan
// made before the answer is in (the flag starts out false): both find the
// same node.
bool ProcessorHasSse2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
}
const bool kHaveSse2 = ProcessorHasSse2();

inline unsigned LastBelow(const LzhufTree& tree, unsigned n, unsigned k) {
    return kHaveSse2 ? LastBelowSse2(tree, n, k) : LastBelowInWords(tree, n, k);
}

#elif ZV_SCAN_SSE2

inline unsigned LastBelow(const LzhufTree& tree, unsigned n, unsigned k) { return LastBelowSse2(tree, n, k); }

#else

inline unsigned LastBelow(const LzhufTree& tree, unsigned n, unsigned k) { return LastBelowInWords(tree, n, k); }

#endif

}  // namespace

unsigned ExchangeNode(LzhufTree* tree, unsigned n, unsigned k) {
    uint16_t* const freq = tree->freq;
    uint16_t* const son = tree->son;
    uint16_t* const prnt = tree->prnt;

    const unsigned l = LastBelow(*tree, n, k);
    // Nodes n + 1 to l all count k - 1, as node n did before.
    freq[n] = static_cast<uint16_t>(k - 1);
    freq[l] = static_cast<uint16_t>(k);

    // The children of an internal node, or the symbol of a leaf, get their
    // new parent. For a leaf the second store repeats the first, which spares
    // a branch that the data would decide.
    const unsigned a = son[n];
    const unsigned b = son[l];
    prnt[a] = static_cast<uint16_t>(l);
    prnt[a + (a < T)] = static_cast<uint16_t>(l);
    prnt[b] = static_cast<uint16_t>(n);
    prnt[b + (b < T)] = static_cast<uint16_t>(n);
    son[l] = static_cast<uint16_t>(a);
    son[n] = static_cast<uint16_t>(b);
    return l;
}

}  // namespace zv
