// Pieces the merges of the sort room share: the loser tree over the current records of
// k leaves, and the words of a run record's header.
#pragma once
#include <cstdint>

// order[0] is the leaf whose record comes first, order[1 .. k-1] the losers of the inner
// matches (k leaves, at most 256). first(a, b) tells whether leaf a's record comes
// before leaf b's; the ordering must be total, so that the tree gives one order.
template <class First>
void tree_build(std::uint8_t* order, std::uint32_t k, First&& first) {
    if (k == 0) return;
    std::uint8_t winner[2 * 256];
    for (std::uint32_t j = 0; j < k; ++j) winner[k + j] = std::uint8_t(j);
    for (std::uint32_t n = k - 1; n >= 1; --n) {
        const std::uint8_t l = winner[2 * n], r = winner[2 * n + 1];
        const bool lf = first(l, r);
        winner[n] = lf ? l : r;
        order[n] = lf ? r : l;
    }
    order[0] = k == 1 ? 0 : winner[1];
}

// Leaf w's record has changed: its matches are played again up to the root.
template <class First>
void tree_replay(std::uint8_t* order, std::uint32_t k, std::uint32_t w, First&& first) {
    for (std::uint32_t n = (k + w) / 2; n >= 1; n /= 2) {
        const std::uint32_t o = order[n];
        const bool o_first = first(o, w);
        order[n] = std::uint8_t(o_first ? w : o);
        w = o_first ? o : w;
    }
    order[0] = std::uint8_t(w);
}

// The same where each leaf's record carries a key word (key[j]) and a smaller word comes
// first: a match is one comparison of two words, taken without a branch on its outcome
// (in a merge of records in no order it is a coin toss), and tie_first(a, b) decides
// between equal words.
template <class TieFirst>
void tree_replay_keyed(std::uint8_t* order, std::uint32_t k, std::uint32_t w, const std::uint64_t* key, TieFirst&& tie_first) {
    for (std::uint32_t n = (k + w) / 2; n >= 1; n /= 2) {
        const std::uint32_t o = order[n];
        const std::uint64_t ko = key[o], kw = key[w];
        bool o_first = ko < kw;
        if (ko == kw) [[unlikely]]
            o_first = tie_first(o, w);
        const std::uint32_t m = 0u - std::uint32_t(o_first);   // all ones when o comes first
        order[n] = std::uint8_t((w & m) | (o & ~m));
        w = (o & m) | (w & ~m);
    }
    order[0] = std::uint8_t(w);
}

// A word of a run record's header (run_header): its length or its sequence number.
inline std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
