#pragma once

#include <vector>

// Working memory of one merge or sort of a folder's rows, kept for the next one on the same
// thread: a folder of thousands of rows would otherwise take fresh pages at each refresh and
// fault every one of them in, which costs more than the work done in them. Starts empty;
// a buffer in use while another is asked for leaves the second to allocate its own.
template <typename T>
class KRReusedBuffer {
public:
    KRReusedBuffer() { m_items.swap(spare()); }
    ~KRReusedBuffer()
    {
        m_items.clear();
        if (m_items.capacity() > spare().capacity())
            spare().swap(m_items);
    }
    KRReusedBuffer(const KRReusedBuffer&) = delete;
    KRReusedBuffer& operator=(const KRReusedBuffer&) = delete;

    std::vector<T>& operator*() { return m_items; }
    std::vector<T>* operator->() { return &m_items; }

private:
    static std::vector<T>& spare()
    {
        thread_local std::vector<T> items;
        return items;
    }

    std::vector<T> m_items;
};
