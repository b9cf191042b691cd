// PerThread<T>: one T per thread, built on first use and dropped when its thread ends.
// Use it in place of a thread_local object with a destructor: MinGW's emulated TLS
// frees a thread's storage before it runs thread_local destructors, and a module
// can be unloaded while the host's threads live on. A pthread key has neither issue.
//
//   static PerThread<Registry> slot;   // function-local static
//   Registry& mine = slot.get();
#pragma once

#include <pthread.h>

#include <memory>

#include "base/fault.h"

template <class T>
class PerThread {
public:
    using Make = T* (*)();

    explicit PerThread(Make make = [] { return new T(); }) : make_(make) {
        if (pthread_key_create(&key_, [](void* p) { delete static_cast<T*>(p); }) != 0)
            fault("no thread-specific slot left");
    }
    // At module unload: drop this thread's value and the key, so no thread exit
    // later runs a destructor from unloaded code (other threads' values are left).
    ~PerThread() {
        delete static_cast<T*>(pthread_getspecific(key_));
        pthread_setspecific(key_, nullptr);
        pthread_key_delete(key_);
    }
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    T& get() {
        if (auto* p = static_cast<T*>(pthread_getspecific(key_))) return *p;
        std::unique_ptr<T> fresh(make_());
        if (pthread_setspecific(key_, fresh.get()) != 0) fault("a thread-specific value cannot be stored");
        return *fresh.release();
    }

private:
    pthread_key_t key_{};
    Make make_;
};
