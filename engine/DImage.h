#pragma once
// Record images of saved games: an object's fields one after another through a stream, in the
// order one function lists them. The same listing serves both directions, so that what is read
// is always what was written:
//
//     DIMAGE_FIELDS(Foo) { io(v.count); io(v.position); io(v.table); }
//
// Scalars are little-endian (floats as IEEE single, bools and flags as one byte); vectors,
// matrices and colours go as their floats; arrays element by element. Pointers are never
// written: an image only carries what the object owns by value, and its references travel
// after it as ids. Nothing of the object's memory layout reaches the file, padding included,
// so equal objects always give equal bytes.

#include "engine/DColor.h"
#include "platform/PMath.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class DStream;

// Raw transfer over the stream (DImage.cpp keeps DStream out of this header).
void DImageWriteBytes(DStream* stream, const void* data, uint32_t count);
bool DImageReadBytes(DStream* stream, void* data, uint32_t count);

class DImageWriter {
public:
    explicit DImageWriter(DStream* stream) : m_stream(stream) {}
    static constexpr bool kReading = false;

    template <class T>
    void operator()(const T& value)
    {
        if constexpr (std::is_array_v<T>) {
            for (const auto& element : value)
                (*this)(element);
        } else if constexpr (std::is_same_v<T, bool>) {
            const uint8_t b = value ? 1 : 0;
            Raw(&b, 1);
        } else if constexpr (std::is_enum_v<T>) {
            (*this)(static_cast<std::underlying_type_t<T>>(value));
        } else if constexpr (std::is_arithmetic_v<T>) {
            static_assert(!std::is_pointer_v<T>);
            Raw(&value, sizeof value);
        } else if constexpr (std::is_same_v<T, PVector3>) {
            (*this)(value.x), (*this)(value.y), (*this)(value.z);
        } else if constexpr (std::is_same_v<T, PMatrix>) {
            (*this)(value.m);
        } else if constexpr (std::is_same_v<T, DColor>) {
            (*this)(value.r), (*this)(value.g), (*this)(value.b), (*this)(value.a);
        } else {
            // A struct lists its fields in a DImageFields overload (DIMAGE_FIELDS below).
            DImageFields(*this, value);
        }
    }
    bool Ok() const { return true; }

private:
    void Raw(const void* data, uint32_t count) { DImageWriteBytes(m_stream, data, count); }
    DStream* m_stream;
};

class DImageReader {
public:
    explicit DImageReader(DStream* stream) : m_stream(stream) {}
    static constexpr bool kReading = true;

    template <class T>
    void operator()(T& value)
    {
        if constexpr (std::is_array_v<T>) {
            for (auto& element : value)
                (*this)(element);
        } else if constexpr (std::is_same_v<T, bool>) {
            // A flag is written as 0 or 1: any other byte is damage.
            uint8_t b = 0;
            Raw(&b, 1);
            if (b > 1)
                m_ok = false;
            value = b != 0;
        } else if constexpr (std::is_enum_v<T>) {
            std::underlying_type_t<T> raw{};
            (*this)(raw);
            value = static_cast<T>(raw);
        } else if constexpr (std::is_floating_point_v<T>) {
            // No state of the game is infinite, not a number, or beyond kMaxFloat (the
            // largest float stands for "none yet" and passes).
            Raw(&value, sizeof value);
            if (!FloatFits(double(value)))
                m_ok = false;
        } else if constexpr (std::is_arithmetic_v<T>) {
            Raw(&value, sizeof value);
        } else if constexpr (std::is_same_v<T, PVector3>) {
            (*this)(value.x), (*this)(value.y), (*this)(value.z);
        } else if constexpr (std::is_same_v<T, PMatrix>) {
            (*this)(value.m);
        } else if constexpr (std::is_same_v<T, DColor>) {
            (*this)(value.r), (*this)(value.g), (*this)(value.b), (*this)(value.a);
        } else {
            DImageFields(*this, value);
        }
    }
    // False once a read ran past the end of the stream (what follows reads as zeros), or
    // read a flag other than 0 or 1 or a float no state can hold.
    bool Ok() const { return m_ok; }
    // A value read whole that no state of its owner can hold: the image is damaged.
    void Refuse() { m_ok = false; }
    static constexpr double kMaxFloat = 1.0e18;
    static bool FloatFits(double v)
    {
        const double a = v < 0 ? -v : v;
        return a <= kMaxFloat || a == double(3.40282346638528859811704183484516925e+38F);
    }

private:
    void Raw(void* data, uint32_t count)
    {
        if (!m_ok || !DImageReadBytes(m_stream, data, count)) {
            std::memset(data, 0, count);
            m_ok = false;
        }
    }
    DStream* m_stream;
    bool m_ok = true;
};

// A count read from an image that sizes a fixed table: false when it lies outside 0..capacity.
inline bool DImageCountFits(int32_t count, int32_t capacity) { return count >= 0 && count <= capacity; }

// The field list of a struct for both directions: the body sees io and v (the struct, const
// when writing). Declare it before the first image that holds the struct.
#define DIMAGE_FIELDS(Type)                                                                        \
    template <class Io, class T>                                                                   \
    std::enable_if_t<std::is_same_v<std::remove_const_t<T>, Type>> DImageFields(Io& io, T& v)

// A saved record that does not read: logs the reader and the place ("ERROR : saved game
// record refused by <file>, line <n>") and gives false for the reader to return.
bool SaveRefused(const char* file, int line);
