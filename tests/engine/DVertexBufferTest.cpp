// Growing vertex and index buffers on a null device: growth by the step or to the request,
// contents kept across growth, the count as the high-water mark, locks held until Unlock,
// and requests that cannot be met.

#include "support/RenderSpace.h"

#include "engine/DIndexBuffer.h"
#include "engine/DVertexBuffer.h"

#include <gtest/gtest.h>

#include <memory>

using rendertest::NullSpace;

namespace {

// What the device's Get* calls return, with the reference they added dropped again (the
// device still holds its own).
template <class T>
T* Bound(T* object)
{
    if (object)
        object->Release();
    return object;
}

struct V {
    float x, y, z;
    uint32_t colour;
};

struct Buffers : ::testing::Test {
    NullSpace ns;
    void SetUp() override { ASSERT_TRUE(ns.Open()); }
    DSpace* S() { return ns.space.get(); }
};

} // namespace

TEST_F(Buffers, VertexBufferGrowsAndKeepsWhatItHeld)
{
    std::unique_ptr<DVertexBuffer> b(DVertexBuffer::Create(S(), 100, 0x42, sizeof(V), true));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->buffer, nullptr);
    auto* v = static_cast<V*>(b->Lock(0, 10));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(b->capacity, 100);
    EXPECT_EQ(b->count, 10);
    PGfxBufferDesc desc;
    ASSERT_TRUE(b->buffer->GetDesc(desc));
    EXPECT_EQ(desc.Size, 100 * sizeof(V));
    EXPECT_EQ(desc.FVF, 0x42u);
    EXPECT_EQ(desc.Usage, uint32_t(PGFX_USAGE_WRITEONLY | PGFX_USAGE_DYNAMIC));
    // The lock spans the whole buffer: the first hundred vertices are written.
    for (int i = 0; i < 100; ++i)
        v[i] = {float(i), 0, 0, uint32_t(i)};

    PGfxVertexBuffer* old = b->buffer;
    auto* tail = static_cast<V*>(b->Lock(95, 10));
    ASSERT_NE(tail, nullptr);
    EXPECT_NE(b->buffer, old);
    EXPECT_EQ(b->capacity, 200);
    EXPECT_EQ(b->count, 105);
    auto* all = reinterpret_cast<V*>(b->lockPtr);
    EXPECT_EQ(tail, all + 95);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(all[i].colour, uint32_t(i)) << i;

    // Inside the capacity the count only rises; a request beyond the step grows to it.
    b->Lock(0, 3);
    EXPECT_EQ(b->count, 105);
    b->Lock(150, 30);
    EXPECT_EQ(b->count, 180);
    EXPECT_EQ(b->capacity, 200);
    b->Lock(0, 950);
    EXPECT_EQ(b->capacity, 950);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(reinterpret_cast<V*>(b->lockPtr)[i].colour, uint32_t(i));
}

TEST_F(Buffers, VertexBufferLockLastsUntilUnlockAndResetEmptiesIt)
{
    std::unique_ptr<DVertexBuffer> b(DVertexBuffer::Create(S(), 8, 0x42, sizeof(V), false));
    ASSERT_TRUE(b->Lock(0, 4));
    EXPECT_TRUE(b->buffer->IsLocked());
    void* again = b->Lock(2, 1);
    EXPECT_EQ(again, b->lockPtr + 2 * sizeof(V));
    b->Unlock();
    EXPECT_FALSE(b->buffer->IsLocked());
    EXPECT_EQ(b->lockPtr, nullptr);
    EXPECT_TRUE(b->Select());
    uint32_t stride = 0;
    EXPECT_EQ(Bound(ns.Device()->GetStreamSource(0, stride)), b->buffer);
    EXPECT_EQ(stride, sizeof(V));
    EXPECT_EQ(ns.Device()->GetVertexShader(), 0x42u);
    b->Reset();
    EXPECT_EQ(b->buffer, nullptr);
    EXPECT_EQ(b->capacity, 0);
    EXPECT_EQ(b->count, 0);
    EXPECT_FALSE(b->Select());
}

// The growing buffers stay locked whole, yet a draw copies to the device only the ranges
// locked since the last draw (the whole old contents once more when the buffer grows).
TEST_F(Buffers, DrawsCopyOnlyTheLockedRanges)
{
    std::unique_ptr<DVertexBuffer> b(DVertexBuffer::Create(S(), 100, 0x42, sizeof(V), true));
    std::unique_ptr<DIndexBuffer> ix(DIndexBuffer::Create(S(), 50, true));
    PGfxDevice* dev = ns.Device();
    const auto drawnBytes = [&] {
        b->Unlock();
        ix->Unlock();
        const uint64_t before = dev->GetStats().bufferBytes;
        EXPECT_TRUE(b->Select());
        EXPECT_TRUE(dev->SetIndices(ix->buffer, 0));
        EXPECT_TRUE(dev->DrawIndexedPrimitive(PGFX_PT_POINTLIST, 0, 1, 0, 1));
        return dev->GetStats().bufferBytes - before;
    };
    ASSERT_TRUE(b->Lock(0, 10));
    ASSERT_TRUE(ix->Lock(0, 1));
    EXPECT_EQ(drawnBytes(), 10 * sizeof(V) + 2);
    EXPECT_EQ(drawnBytes(), 0u);

    ASSERT_TRUE(b->Lock(40, 5));
    ASSERT_TRUE(b->Lock(42, 1));
    ASSERT_TRUE(ix->Lock(20, 3));
    EXPECT_EQ(drawnBytes(), 5 * sizeof(V) + 3 * 2);

    // Growing to 200 vertices: the hundred held so far, then the new lock up to vertex 105.
    ASSERT_TRUE(b->Lock(95, 10));
    EXPECT_EQ(b->capacity, 200);
    EXPECT_EQ(drawnBytes(), 105 * sizeof(V));
}

TEST_F(Buffers, RequestsThatCannotBeMet)
{
    EXPECT_EQ(DVertexBuffer::Create(nullptr, 8, 0x42, 16, false), nullptr);
    EXPECT_EQ(DVertexBuffer::Create(S(), 0, 0x42, 16, false), nullptr);
    EXPECT_EQ(DIndexBuffer::Create(S(), 0, false), nullptr);
    std::unique_ptr<DVertexBuffer> b(DVertexBuffer::Create(S(), 8, 0x42, sizeof(V), false));
    EXPECT_EQ(b->Lock(0, 0), nullptr) << "nothing asked of an empty buffer";
    EXPECT_EQ(b->Lock(-1, 4), nullptr);
    EXPECT_EQ(b->Lock(0, -4), nullptr);
    EXPECT_EQ(b->Lock(0x7FFFFFFF, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(b->capacity, 0);
    ASSERT_NE(b->Lock(0, 4), nullptr);
    EXPECT_EQ(b->Lock(0, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(b->capacity, 8) << "the old buffer stays";
    EXPECT_EQ(b->count, 4);

    // Without a device no buffer can be made.
    DSpace bare;
    std::unique_ptr<DVertexBuffer> none(DVertexBuffer::Create(&bare, 8, 0x42, sizeof(V), false));
    EXPECT_EQ(none->Lock(0, 4), nullptr);
    EXPECT_EQ(none->capacity, 0);
}

TEST_F(Buffers, IndexBufferGrowsLikeTheVertexBuffer)
{
    std::unique_ptr<DIndexBuffer> b(DIndexBuffer::Create(S(), 100, false));
    ASSERT_TRUE(b);
    uint16_t* ix = b->Lock(0, 10);
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(b->capacity, 100);
    EXPECT_EQ(b->count, 10);
    PGfxBufferDesc desc;
    ASSERT_TRUE(b->buffer->GetDesc(desc));
    EXPECT_EQ(desc.Size, 200u);
    EXPECT_EQ(desc.Format, PGFX_FMT_INDEX16);
    EXPECT_EQ(desc.Usage, uint32_t(PGFX_USAGE_WRITEONLY));
    for (int i = 0; i < 100; ++i)
        ix[i] = uint16_t(1000 + i);
    uint16_t* tail = b->Lock(95, 10);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(b->capacity, 200);
    EXPECT_EQ(b->count, 105);
    EXPECT_EQ(tail, b->lockPtr + 95);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(b->lockPtr[i], 1000 + i);
    EXPECT_TRUE(b->Select());
    uint32_t base = 7;
    EXPECT_EQ(Bound(ns.Device()->GetIndices(base)), b->buffer);
    EXPECT_EQ(base, 0u);
    EXPECT_FALSE(b->buffer->IsLocked());
    b->Reset();
    EXPECT_EQ(b->buffer, nullptr);
    EXPECT_EQ(b->Lock(0, 0), nullptr);
}
