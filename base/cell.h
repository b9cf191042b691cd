// Shared<T>: a reference-counted cell with a run-time borrow check, for objects
// that several owners on one thread reach (the EditorState, raster caches, glyph
// caches, panels). Many shared borrows or one exclusive borrow at a time.
//
//   auto cell = Shared<Thing>::make(args...);
//   if (auto r = cell.try_borrow_mut()) r->change();   // skip when busy
//   cell.borrow()->read();                              // conflict is a Fault
//
// Single-thread use only: the borrow counter is not atomic. A Shared<Derived>
// converts to a Shared<Base> over the same cell.
#pragma once

#include <memory>
#include <utility>

#include "base/fault.h"

namespace cell_detail {
struct Header {
    // > 0: that many shared borrows; -1: one exclusive borrow.
    int borrows = 0;
};
template <class T>
struct Block : Header {
    template <class... A>
    explicit Block(A&&... a) : value(std::forward<A>(a)...) {}
    T value;
};
}  // namespace cell_detail

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(cell_detail::Header* h, const T* p) : h_(h), p_(p) { ++h_->borrows; }
    Ref(Ref&& o) noexcept : h_(std::exchange(o.h_, nullptr)), p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            release();
            h_ = std::exchange(o.h_, nullptr);
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { release(); }

    explicit operator bool() const { return p_ != nullptr; }
    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_; }
    const T* get() const { return p_; }
    void release() {
        if (h_) --h_->borrows;
        h_ = nullptr;
        p_ = nullptr;
    }

private:
    cell_detail::Header* h_ = nullptr;
    const T* p_ = nullptr;
};

template <class T>
class RefMut {
public:
    RefMut() = default;
    RefMut(cell_detail::Header* h, T* p) : h_(h), p_(p) { h_->borrows = -1; }
    RefMut(RefMut&& o) noexcept
        : h_(std::exchange(o.h_, nullptr)), p_(std::exchange(o.p_, nullptr)) {}
    RefMut& operator=(RefMut&& o) noexcept {
        if (this != &o) {
            release();
            h_ = std::exchange(o.h_, nullptr);
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    ~RefMut() { release(); }

    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    void release() {
        if (h_) h_->borrows = 0;
        h_ = nullptr;
        p_ = nullptr;
    }

private:
    cell_detail::Header* h_ = nullptr;
    T* p_ = nullptr;
};

template <class T>
class WeakShared;

template <class T>
class Shared {
public:
    Shared() = default;

    template <class... A>
    static Shared make(A&&... a) {
        auto block = std::make_shared<cell_detail::Block<T>>(std::forward<A>(a)...);
        Shared s;
        s.p_ = &block->value;
        s.h_ = std::move(block);
        return s;
    }

    // Same cell, seen through a base type.
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Shared(const Shared<U>& o) : h_(o.h_), p_(o.p_) {}

    explicit operator bool() const { return p_ != nullptr; }
    bool is_free() const { return h_ && h_->borrows == 0; }
    bool is_borrowed_mut() const { return h_ && h_->borrows < 0; }
    long use_count() const { return h_.use_count(); }
    bool same_cell(const Shared& o) const { return h_ == o.h_; }
    // A reference that does not keep the cell alive.
    WeakShared<T> downgrade() const;

    // Empty guard when the cell is exclusively borrowed.
    Ref<T> try_borrow() const {
        check();
        if (h_->borrows < 0) return {};
        return Ref<T>(h_.get(), p_);
    }
    // Empty guard when the cell is borrowed at all.
    RefMut<T> try_borrow_mut() const {
        check();
        if (h_->borrows != 0) return {};
        return RefMut<T>(h_.get(), p_);
    }
    Ref<T> borrow() const {
        auto r = try_borrow();
        if (!r) fault("cell already mutably borrowed");
        return r;
    }
    RefMut<T> borrow_mut() const {
        auto r = try_borrow_mut();
        if (!r) fault("cell already borrowed");
        return r;
    }

private:
    template <class U>
    friend class Shared;
    friend class WeakShared<T>;
    void check() const {
        if (!h_) fault("empty shared cell");
    }
    std::shared_ptr<cell_detail::Header> h_;
    T* p_ = nullptr;
};

// A Shared<T> that lets its cell go: upgrade() answers an empty Shared once every
// strong owner has dropped it.
template <class T>
class WeakShared {
public:
    WeakShared() = default;
    Shared<T> upgrade() const {
        Shared<T> s;
        if (auto h = h_.lock()) {
            s.h_ = std::move(h);
            s.p_ = p_;
        }
        return s;
    }
    bool expired() const { return h_.expired(); }

private:
    friend class Shared<T>;
    std::weak_ptr<cell_detail::Header> h_;
    T* p_ = nullptr;
};

template <class T>
WeakShared<T> Shared<T>::downgrade() const {
    WeakShared<T> w;
    w.h_ = h_;
    w.p_ = p_;
    return w;
}
