#pragma once
// A value behind a read-write lock: readers never block each other; the
// value is reached only through a guard that holds the lock.
//
//   RwLock<Router> router(...);
//   { auto r = router.read();  r->find("default"); }
//   { auto w = router.write(); w->remove("a"); }

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace skarvelons::utils {

template <class T>
class RwLock {
public:
    template <class... A>
    explicit RwLock(A&&... args) : value_(std::forward<A>(args)...) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    class ReadGuard {
    public:
        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

    private:
        friend class RwLock;
        ReadGuard(std::shared_mutex& m, const T& v) : lock_(m), value_(&v) {}
        std::shared_lock<std::shared_mutex> lock_;
        const T* value_;
    };

    class WriteGuard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class RwLock;
        WriteGuard(std::shared_mutex& m, T& v) : lock_(m), value_(&v) {}
        std::unique_lock<std::shared_mutex> lock_;
        T* value_;
    };

    ReadGuard read() const { return ReadGuard(mutex_, value_); }
    WriteGuard write() { return WriteGuard(mutex_, value_); }

private:
    mutable std::shared_mutex mutex_;
    T value_;
};

}  // namespace skarvelons::utils
