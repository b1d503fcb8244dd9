// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

// How a history would fade in its first samples. Stored with the history and
// not used by the encoder, which always starts from silence.
enum Fade_in_modes : int {
    No_fade_in = 0,
};

// Ring buffer of the newest samples of one channel. The capacity is the power
// of two at or above the requested length, so wrapping an index is a mask.
// push() advances pos first and then stores, so data[pos] is always the
// newest sample and a fresh buffer's first sample lands at index 1.
template <typename T>
class Signal {
public:
    // Circular read position: incrementing wraps with the mask.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const T* storage, int position, int mask)
            : storage(storage), position(position), mask(mask) {}

        reference operator*() const { return storage[position]; }
        const_iterator& operator++()
        {
            position = (position + 1) & mask;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const T* storage = nullptr;
        int position = 0;
        int mask = 0;
    };

    // length >= 1. The second argument and the fade-in mode are recorded only.
    Signal(int length, int parameter, Fade_in_modes fadeInMode)
        : data(CapacityFor(length), T{}),
          mask(static_cast<int>(data.size()) - 1),
          requestedLength(length),
          parameter(parameter),
          fadeInMode(fadeInMode)
    {
    }

    void push(T x)
    {
        pos = (pos + 1) & mask;
        data[pos] = x;
    }

    // The same as push(source[0]), push(source[1]), … for count samples,
    // copied as at most two straight runs up to and from the end of the
    // storage.
    void PushSamples(const T* source, int count)
    {
        if (count > capacity()) {
            source += count - capacity();
            pos = (pos + count - capacity()) & mask;
            count = capacity();
        }
        while (count > 0) {
            const int start = (pos + 1) & mask;
            const int run = std::min(count, capacity() - start);
            std::copy(source, source + run, data.data() + start);
            source += run;
            pos = (start + run - 1) & mask;
            count -= run;
        }
    }

    int capacity() const { return mask + 1; }

    // Iterator at a storage position; position is taken modulo the capacity.
    const_iterator at(int position) const { return const_iterator(data.data(), position & mask, mask); }

    // Copies the count newest samples, oldest first, into every stride-th
    // element of dest (count <= capacity). A window that does not wrap is
    // read straight from the storage; only one that wraps pays the mask.
    void CopyNewest(int count, T* dest, int stride) const
    {
        const int first = pos - count + 1;
        if (first >= 0) {
            const T* source = data.data() + first;
            for (int i = 0; i < count; ++i)
                dest[i * stride] = source[i];
            return;
        }
        const_iterator sample = at(first);
        for (int i = 0; i < count; ++i, ++sample)
            dest[i * stride] = *sample;
    }

    std::vector<T> data;
    int mask;
    int pos = 0;

    // Recorded at construction, read by nothing in the encoder.
    int requestedLength;
    int parameter;
    Fade_in_modes fadeInMode;
    int fadeInCount = 0;

private:
    static std::size_t CapacityFor(int length)
    {
        std::size_t capacity = 1;
        while (capacity < static_cast<std::size_t>(length))
            capacity <<= 1;
        return capacity;
    }
};
