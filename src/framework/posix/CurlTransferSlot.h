// What a request needs besides its own easy handle, kept on its thread for the next
// request: a multi handle (with the wake-up pipe it made once) and the store for bytes
// that arrive while no read waits. Setting these up again for every page costs more
// system calls than the page itself. The easy handle is not kept: it keeps cookies,
// and some options, across a reset.
#pragma once

#include <cstddef>
#include <memory>

#include <curl/curl.h>

namespace afxnet::curl {

class CTransferSlot {
public:
    CTransferSlot(const CTransferSlot&) = delete;
    CTransferSlot& operator=(const CTransferSlot&) = delete;
    ~CTransferSlot();

    // A slot of this thread's with a fresh easy handle, for a transfer whose receive
    // buffer holds nReceiveBytes; raises CMemoryException when libcurl cannot make the
    // handles.
    static std::unique_ptr<CTransferSlot> Take(std::size_t nReceiveBytes);
    // Back to the thread that closes the request, its easy handle gone; a slot too many
    // is freed.
    static void Give(std::unique_ptr<CTransferSlot> pSlot) noexcept;

    CURLM* Multi() const noexcept { return m_pMulti; }
    CURL* Easy() const noexcept { return m_pEasy; }
    char* Store() const noexcept { return m_pStore.get(); }
    std::size_t StoreCapacity() const noexcept { return m_nStoreCapacity; }

private:
    CTransferSlot() = default;
    void ReserveStore(std::size_t nBytes);

    CURLM* m_pMulti = nullptr;
    CURL* m_pEasy = nullptr;
    std::unique_ptr<char[]> m_pStore;
    std::size_t m_nStoreCapacity = 0;
};

} // namespace afxnet::curl
