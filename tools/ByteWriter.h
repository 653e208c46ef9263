#pragma once
// Little-endian byte buffer for the binary data files (.tex, .msh). Every field is written
// with its exact width, so the files never depend on the layout of a C++ struct.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteWriter {
public:
    void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    void Bytes(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    // A text in a fixed field of `width` bytes, NUL-padded. The caller checks that it fits
    // with its terminator.
    void FixedString(const std::string& s, size_t width)
    {
        size_t n = s.size() < width ? s.size() : width;
        Bytes(s.data(), n);
        bytes_.insert(bytes_.end(), width - n, 0);
    }
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }

    // Overwrites an already written 32-bit field (offsets known only later).
    void PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Data() const { return bytes_; }
    std::vector<uint8_t>& Data() { return bytes_; }

    // Writes the buffer as the whole new content of a file, moved over the old one once it is
    // written (ReplacedFile); false (with a message) when that fails, the old file then kept.
    bool Save(const std::string& path, std::string& error) const;

private:
    std::vector<uint8_t> bytes_;
};

// Little-endian reads from a byte buffer, used by the tools' own checks of written files.
// Every read is bounds-checked; a read past the end sets the failed flag and yields 0.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}

    uint32_t U8() { return Need(1) ? data_[pos_++] : 0; }
    uint32_t U16()
    {
        if (!Need(2))
            return 0;
        uint32_t v = data_[pos_] | (data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        uint32_t v = data_[pos_] | (data_[pos_ + 1] << 8) | (data_[pos_ + 2] << 16) |
                     (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    float F32()
    {
        uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A NUL-terminated text inside a fixed field; the whole field is consumed.
    std::string FixedString(size_t width)
    {
        if (!Need(width))
            return {};
        const char* p = reinterpret_cast<const char*>(data_ + pos_);
        size_t n = 0;
        while (n < width && p[n])
            ++n;
        pos_ += width;
        return std::string(p, n);
    }
    bool Skip(size_t n)
    {
        if (!Need(n))
            return false;
        pos_ += n;
        return true;
    }
    bool Seek(size_t at)
    {
        if (at > size_) {
            failed_ = true;
            return false;
        }
        pos_ = at;
        return true;
    }
    const uint8_t* Here() const { return data_ + pos_; }
    size_t Pos() const { return pos_; }
    size_t Left() const { return size_ - pos_; }
    bool Failed() const { return failed_; }

private:
    bool Need(size_t n)
    {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Reads a whole file; false (with a message) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
