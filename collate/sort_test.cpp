// The in-memory sort, against a plain comparison sort of the same keys.
#include "collate/collate.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using collate::Key;

// Records shaped like the lines: a key pointer first.
struct Rec {
    Key *key;
    int id;
};

struct Keys {
    std::vector<Rec> recs;
    std::vector<void *> refs;

    explicit Keys(const std::vector<std::string> &ks) {
        for (size_t i = 0; i < ks.size(); i++) {
            Key *k = collate::newkey(ks[i].size());
            memcpy(k->bytes, ks[i].data(), ks[i].size());
            recs.push_back({k, (int)i});
        }
        for (Rec &r : recs) refs.push_back(&r);
    }
    ~Keys() {
        for (Rec &r : recs) collate::freekey(r.key);
    }
    std::string at(size_t i) const {
        const Key *k = ((Rec *)refs[i])->key;
        return std::string((const char *)k->bytes, k->len);
    }
    std::vector<std::string> sorted() const {
        std::vector<std::string> v;
        for (size_t i = 0; i < refs.size(); i++) v.push_back(at(i));
        return v;
    }
};

// What the sort must give: unsigned byte order.
std::vector<std::string> reference(std::vector<std::string> v) {
    std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return (uint8_t)x < (uint8_t)y; });
    });
    return v;
}

std::vector<std::string> randomkeys(int n, int alphabet, int maxlen, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) {
        std::string s;
        int len = rng() % (maxlen + 1);
        for (int j = 0; j < len; j++) s += (char)(256 - alphabet + rng() % alphabet);
        v.push_back(s + '\0'); // a terminator, as every key has
    }
    return v;
}

TEST(Sort, MatchesAComparisonSort) {
    struct Case {
        int n, alphabet, maxlen;
    };
    // Around the insertion-sort threshold, small alphabets (deep buckets,
    // shared prefixes and duplicates), every byte but the terminator, and more records
    // than the bucket cache holds.
    const Case cases[] = {{0, 2, 3},
                          {1, 2, 3},
                          {2, 2, 3},
                          {14, 3, 4},
                          {15, 3, 4},
                          {16, 3, 4},
                          {40, 2, 12},
                          {1000, 255, 6},
                          {5000, 3, 20},
                          {30000, 255, 3},
                          {collate::NLINES + 500, 16, 8}};
    for (const Case &c : cases) {
        std::vector<std::string> ks = randomkeys(c.n, c.alphabet, c.maxlen, c.n);
        Keys k(ks);
        collate::sortlines(k.refs.data(), k.refs.size());
        ASSERT_EQ(k.sorted(), reference(ks)) << c.n << " keys of " << c.alphabet;
    }
}

// Keys that are prefixes of others (which real keys, all ending in a
// terminator, never are) go first in a radix pass but stay where they are in
// insertion sort, which finds them equal.
TEST(Sort, PrefixKeys) {
    std::vector<std::string> ks;
    for (int i = 0; i < 20; i++) ks.push_back(i % 2 ? "a" : "ab");
    Keys radix(ks);
    collate::sortlines(radix.refs.data(), radix.refs.size());
    EXPECT_EQ(radix.sorted(), reference(ks));
    Keys insertion({"ab", "a"});
    collate::sortlines(insertion.refs.data(), insertion.refs.size());
    EXPECT_EQ(insertion.sorted(), (std::vector<std::string>{"ab", "a"}));
}

// Insertion sort never swaps equal keys; with fourteen records or fewer it
// is the only method used, so they keep their order.
TEST(Sort, InsertionSortKeepsEqualKeysInOrder) {
    std::vector<std::string> ks;
    for (int i = 0; i < 14; i++) ks.push_back(i % 2 ? "b" : "a");
    Keys k(ks);
    collate::sortlines(k.refs.data(), k.refs.size());
    for (size_t i = 1; i < k.refs.size(); i++) {
        Rec *x = (Rec *)k.refs[i - 1], *y = (Rec *)k.refs[i];
        if (k.at(i - 1) == k.at(i)) {
            EXPECT_LT(x->id, y->id);
        }
    }
}

struct Deep {
    std::vector<std::string> keys;
    std::vector<std::string> result;
};

void *sortondeep(void *arg) {
    Deep *d = (Deep *)arg;
    Keys k(d->keys);
    collate::sortlines(k.refs.data(), k.refs.size());
    d->result = k.sorted();
    return nullptr;
}

// Long keys sharing long prefixes: the descent must not grow with the key
// length. The sort runs on a thread with a small stack, which a descent
// nesting once per byte (a few hundred bytes of frame each) would overflow
// many times over.
TEST(Sort, LongSharedPrefixesDoNotDeepenTheStack) {
    Deep d;
    std::string base(20000, 'x');
    for (int i = 0; i < 40; i++) d.keys.push_back(base); // identical
    for (int i = 0; i < 40; i++) d.keys.push_back(base + (char)('a' + i % 3));
    for (int i = 0; i < 60; i++) d.keys.push_back(base.substr(0, 19000 + i * 10) + "y");
    for (int i = 0; i < 30; i++) d.keys.push_back(std::string(i * 500, 'x') + "z");
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, sortondeep, &d), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(d.result, reference(d.keys));
}

} // namespace
