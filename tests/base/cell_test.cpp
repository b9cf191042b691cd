#include "base/cell.h"

#include <gtest/gtest.h>

namespace {

struct Base {
    virtual ~Base() = default;
    virtual int id() const { return 1; }
};
struct Derived : Base {
    int id() const override { return 2; }
};

TEST(Shared, SharedBorrowsStackExclusiveDoesNot) {
    auto c = Shared<int>::make(5);
    {
        auto a = c.borrow();
        auto b = c.try_borrow();
        EXPECT_TRUE(b);
        EXPECT_FALSE(c.try_borrow_mut());
        EXPECT_EQ(*a + *b, 10);
    }
    EXPECT_TRUE(c.is_free());
    {
        auto m = c.borrow_mut();
        *m = 7;
        EXPECT_TRUE(c.is_borrowed_mut());
        EXPECT_FALSE(c.try_borrow());
        EXPECT_FALSE(c.try_borrow_mut());
        EXPECT_THROW(c.borrow(), Fault);
        EXPECT_THROW(c.borrow_mut(), Fault);
    }
    EXPECT_EQ(*c.borrow(), 7);
}

TEST(Shared, GuardsReleaseOnMoveAndExplicitRelease) {
    auto c = Shared<int>::make(1);
    auto m = c.borrow_mut();
    RefMut<int> moved = std::move(m);
    EXPECT_FALSE(m);
    EXPECT_FALSE(c.is_free());
    moved.release();
    EXPECT_TRUE(c.is_free());
}

TEST(Shared, BaseViewSharesTheSameCellAndCount) {
    auto d = Shared<Derived>::make();
    Shared<Base> b = d;
    EXPECT_EQ(b.borrow()->id(), 2);
    EXPECT_EQ(d.use_count(), 2);
    auto m = d.borrow_mut();
    EXPECT_FALSE(b.try_borrow());
}

TEST(Shared, EmptyCellIsAFault) {
    Shared<int> none;
    EXPECT_FALSE(none);
    EXPECT_THROW(none.try_borrow(), Fault);
}

TEST(WeakShared, UpgradesWhileAStrongOwnerLivesAndNotAfter) {
    WeakShared<int> never;
    EXPECT_FALSE(never.upgrade());
    EXPECT_TRUE(never.expired());

    auto c = Shared<Derived>::make();
    WeakShared<Derived> w = c.downgrade();
    EXPECT_EQ(c.use_count(), 1) << "a weak handle owns nothing";
    {
        Shared<Derived> again = w.upgrade();
        ASSERT_TRUE(again);
        EXPECT_TRUE(again.same_cell(c));
        EXPECT_EQ(again.borrow()->id(), 2);
        auto held = c.borrow_mut();
        EXPECT_THROW(again.borrow(), Fault) << "the upgraded handle shares the borrow state";
    }
    c = {};
    EXPECT_TRUE(w.expired());
    EXPECT_FALSE(w.upgrade());
}

}  // namespace
