#pragma once

#include <memory>
#include <new>
#include <utility>

namespace catalog_core::db {

// An allocator whose vectors leave the elements a resize adds as it finds them, for a buffer the
// threads that fill it construct in place: set first on one thread, its pages would be touched
// twice, and clearing them costs as much as filling them.
template <class T>
struct Unfilled : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Unfilled<U>;
    };
    Unfilled() = default;
    template <class U>
    Unfilled(const Unfilled<U>&) noexcept {}
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

} // namespace catalog_core::db
