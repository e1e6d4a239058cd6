#include "client/views/KRReusedBuffer.h"

#include <gtest/gtest.h>

// A buffer's memory serves the next one, which starts empty; two in use at once never share.
TEST(KRReusedBuffer, KeepsItsMemoryForTheNextAndNeverSharesIt)
{
    const int* first = nullptr;
    {
        KRReusedBuffer<int> buffer;
        buffer->assign(1000, 7);
        first = buffer->data();
    }
    KRReusedBuffer<int> next;
    EXPECT_TRUE(next->empty());
    EXPECT_GE(next->capacity(), 1000u);
    next->push_back(1);
    EXPECT_EQ(next->data(), first);

    KRReusedBuffer<int> second;
    EXPECT_TRUE(second->empty());
    second->push_back(2);
    EXPECT_NE(second->data(), next->data());
    EXPECT_EQ((*next)[0], 1);
}
