#pragma once
// The process-wide instance of a render-into-texture class (the environment cube map, the
// shadow map), shared through a reference count: Acquire makes it with T::Init(space,
// T::kSize) on first use, each holder releases its reference, and the last release destroys
// it; a later Acquire makes a fresh one. A failed Init destroys the half-made instance and
// keeps nothing, so the next Acquire tries again.

#include <cstdint>

class DSpace;

template <class T>
class DSharedTarget {
public:
    // The shared instance with one more reference, or null when it cannot be made.
    static T* Acquire(DSpace* space)
    {
        if (!s_shared) {
            auto* made = new T();
            if (!made->Init(space, T::kSize)) {
                delete made;
                return nullptr;
            }
            s_shared = made;
        }
        ++s_shared->refCount;
        return s_shared;
    }
    // The shared instance, or null.
    static T* Shared() { return s_shared; }
    // One reference less; at 0 or below the instance is destroyed. The count left.
    int32_t Release()
    {
        const int32_t left = --refCount;
        if (left <= 0)
            delete static_cast<T*>(this);
        return left;
    }

    int32_t refCount = 0;

protected:
    DSharedTarget() = default;
    ~DSharedTarget() { Forget(); }
    // The shared pointer forgets this instance (when it is the one).
    void Forget()
    {
        if (s_shared == this)
            s_shared = nullptr;
    }

private:
    static inline T* s_shared = nullptr;
};
