// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <type_traits>

// The hand-over of a whole value from control threads to the audio thread:
// a triple buffer. Publish copies the value into a slot only the writers
// use and swaps that slot with the shared middle one; Fetch, on the audio
// thread, swaps its own slot with the middle one when a newer value waits
// there. The reader never locks, waits or allocates, and always sees one
// complete value, the newest published; values published in between are
// skipped. Writers are serialised by a mutex the reader never touches.
template <class T>
    requires std::is_trivially_copyable_v<T>
class LatestValue {
public:
    // Control thread.
    void Publish(const T& value)
    {
        const std::lock_guard lock(writer);
        slots[back] = value;
        back = middle.exchange(back | fresh, std::memory_order_acq_rel) & slotMask;
    }

    // Audio thread: the newest value into out, if one was published since the
    // last Fetch; otherwise out is left alone and the result is false.
    bool Fetch(T& out)
    {
        if ((middle.load(std::memory_order_relaxed) & fresh) == 0)
            return false;
        front = middle.exchange(front, std::memory_order_acq_rel) & slotMask;
        out = slots[front];
        return true;
    }

private:
    static constexpr unsigned slotMask = 3;
    static constexpr unsigned fresh = 4;

    std::array<T, 3> slots{};
    std::atomic<unsigned> middle{1};
    unsigned back = 0;    // the writers' slot
    unsigned front = 2;   // the reader's slot
    std::mutex writer;
};
