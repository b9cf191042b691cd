#include "bridge/words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "base/fault.h"

TEST(WordBank, StartsZeroedAndCopiesShareTheWords) {
    WordBank bank(5);
    EXPECT_EQ(bank.len(), 5u);
    EXPECT_FALSE(bank.is_empty());
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(bank.load(i), 0u);
    WordBank other = bank;
    other.store(4, 77);
    EXPECT_EQ(bank.load(4), 77u);
    EXPECT_TRUE(bank.same_bank(other));
    EXPECT_TRUE(WordBank(0).is_empty());
}

TEST(WordBank, ReadModifyWriteOperationsReturnTheOldWord) {
    WordBank bank(1);
    EXPECT_EQ(bank.swap(0, 5), 0u);
    EXPECT_EQ(bank.fetch_or(0, 0x10), 5u);
    EXPECT_EQ(bank.load(0), 0x15u);
    bank.store(0, 0xFFFFFFFFu);
    EXPECT_EQ(bank.fetch_add(0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(bank.load(0), 1u) << "fetch_add wraps";

    auto hit = bank.compare_exchange(0, 1, 9);
    EXPECT_TRUE(hit.success);
    EXPECT_EQ(hit.word, 1u);
    auto miss = bank.compare_exchange(0, 1, 3);
    EXPECT_FALSE(miss.success);
    EXPECT_EQ(miss.word, 9u);
    EXPECT_EQ(bank.load(0), 9u);
}

TEST(WordBank, FetchMaxComparesUnsigned) {
    WordBank bank(1);
    bank.store(0, 0x7FFFFFFFu);
    EXPECT_EQ(bank.fetch_max(0, 0x80000000u), 0x7FFFFFFFu);
    EXPECT_EQ(bank.load(0), 0x80000000u) << "a signed maximum would keep the old word";
    EXPECT_EQ(bank.fetch_max(0, 3), 0x80000000u);
    EXPECT_EQ(bank.load(0), 0x80000000u);
}

TEST(WordBank, CopyRangeLoadsConsecutiveWords) {
    WordBank bank(6);
    for (uint32_t i = 0; i < 6; ++i) bank.store(i, 10 + i);
    std::array<uint32_t, 4> out{};
    bank.copy_range(2, out, 4);
    EXPECT_THAT(out, ::testing::ElementsAre(12u, 13u, 14u, 15u));
    bank.copy_range(6, out, 0);  // an empty range at the end is fine
}

TEST(WordBank, StoreRunWritesConsecutiveWordsWithinTheBank) {
    WordBank bank(5);
    const std::array<uint32_t, 3> run{7, 8, 9};
    bank.store_run(2, run);
    std::array<uint32_t, 5> out{};
    bank.copy_range(0, out, 5);
    EXPECT_THAT(out, ::testing::ElementsAre(0u, 0u, 7u, 8u, 9u));
    bank.store_run(5, {});  // empty at the end is fine
    EXPECT_THROW(bank.store_run(3, run), Fault) << "runs past the end";
    EXPECT_THROW(bank.store_run(static_cast<size_t>(-1), run), Fault) << "no wrap-around";
}

TEST(WordBank, EveryIndexIsChecked) {
    WordBank bank(3);
    std::array<uint32_t, 4> out{};
    EXPECT_THROW(bank.load(3), Fault);
    EXPECT_THROW(bank.store(3, 1), Fault);
    EXPECT_THROW(words::store(bank, 3, 1), Fault);
    EXPECT_THROW(bank.swap(3, 1), Fault);
    EXPECT_THROW(bank.fetch_or(3, 1), Fault);
    EXPECT_THROW(bank.fetch_add(3, 1), Fault);
    EXPECT_THROW(bank.compare_exchange(3, 0, 1), Fault);
    EXPECT_THROW(bank.fetch_max(3, 1), Fault);
    EXPECT_THROW(bank.copy_range(1, out, 3), Fault) << "runs past the end";
    EXPECT_THROW(bank.copy_range(0, std::span<uint32_t>(out).first(2), 3), Fault)
        << "destination too small";
    EXPECT_THROW(bank.copy_range(static_cast<size_t>(-1), out, 2), Fault) << "no wrap-around";
}
