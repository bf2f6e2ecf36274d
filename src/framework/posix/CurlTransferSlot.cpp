/*
 * Keeps the slots that no request is using in a thread-local list, so that no locking is needed.
 * Take pops the slot given back last, or builds one, and adds a new easy handle; Give strips that
 * handle and lists the slot on the calling thread. A listed slot therefore has a multi handle but
 * never an easy one.
 */
#include "CurlTransferSlot.h"

#include <algorithm>
#include <vector>

#include "framework/Exceptions.h"

namespace afxnet::curl {

namespace {

// Enough for a page and a download open on one thread at once.
constexpr std::size_t kKeptSlots = 2;

std::vector<std::unique_ptr<CTransferSlot>>& ThisThreadsSlots()
{
    // Destroyed when its thread ends, which frees the slots still listed.
    thread_local std::vector<std::unique_ptr<CTransferSlot>> slots;
    return slots;
}

} // namespace

CTransferSlot::~CTransferSlot()
{
    if (m_pEasy != nullptr)
        curl_easy_cleanup(m_pEasy);
    if (m_pMulti != nullptr)
        curl_multi_cleanup(m_pMulti);
}

std::unique_ptr<CTransferSlot> CTransferSlot::Take(std::size_t nReceiveBytes)
{
    auto& slots = ThisThreadsSlots();
    std::unique_ptr<CTransferSlot> pSlot;
    if (!slots.empty()) {
        pSlot = std::move(slots.back());
        slots.pop_back();
    } else {
        pSlot.reset(new CTransferSlot);
        pSlot->m_pMulti = curl_multi_init();
        if (pSlot->m_pMulti == nullptr)
            AfxThrowMemoryException();
    }
    // If this or the store's allocation throws, pSlot's destructor frees whatever handles the slot
    // has.
    pSlot->m_pEasy = curl_easy_init();
    if (pSlot->m_pEasy == nullptr)
        AfxThrowMemoryException();
    // A decoded body comes in pieces of up to CURL_MAX_WRITE_SIZE whatever the buffer.
    pSlot->ReserveStore(std::max<std::size_t>(nReceiveBytes, CURL_MAX_WRITE_SIZE));
    return pSlot;
}

void CTransferSlot::Give(std::unique_ptr<CTransferSlot> pSlot) noexcept
{
    if (pSlot == nullptr)
        return;
    if (pSlot->m_pEasy != nullptr) {
        // The multi handle outlives this request, so it has to let go of the easy handle before
        // that is freed.
        curl_multi_remove_handle(pSlot->m_pMulti, pSlot->m_pEasy);
        curl_easy_cleanup(pSlot->m_pEasy);
        pSlot->m_pEasy = nullptr;
    }
    auto& slots = ThisThreadsSlots();
    if (slots.size() >= kKeptSlots)
        return;
    try {
        slots.push_back(std::move(pSlot));
    } catch (...) {
        // Not kept: freed here.
    }
}

void CTransferSlot::ReserveStore(std::size_t nBytes)
{
    if (m_nStoreCapacity >= nBytes)
        return;
    // The store only grows, and the old contents are not carried over.
    m_pStore = std::make_unique_for_overwrite<char[]>(nBytes);
    m_nStoreCapacity = nBytes;
}

} // namespace afxnet::curl
