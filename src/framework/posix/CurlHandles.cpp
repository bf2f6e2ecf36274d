/*
 * Tells what a handle points at by its type tag, and takes a request apart in the order that its
 * abort signal, libcurl handles and slot need.
 */
#include "CurlHandles.h"

namespace afxnet::curl {

CNetRequest::~CNetRequest()
{
    if (m_pAbort != nullptr && m_pMulti != nullptr)
        m_pAbort->Unregister(m_pMulti);
    if (m_pMulti != nullptr && m_pEasy != nullptr) {
        // Must be set before the removal, which is when libcurl decides whether to keep the
        // connection. A transfer that Fail already removed passes here again, which libcurl
        // accepts.
        if (!m_bFinished)
            curl_easy_setopt(m_pEasy, CURLOPT_FORBID_REUSE, 1L);
        curl_multi_remove_handle(m_pMulti, m_pEasy);
    }
    CTransferSlot::Give(std::move(m_pSlot));
    curl_slist_free_all(m_pHeaders);
}

CNetSession* AsSession(HINTERNET h)
{
    auto* pHandle = static_cast<CNetHandle*>(h);
    return (pHandle != nullptr && pHandle->m_type == CNetHandle::Type::Session) ? static_cast<CNetSession*>(pHandle)
                                                                                : nullptr;
}

CNetRequest* AsRequest(HINTERNET h)
{
    auto* pHandle = static_cast<CNetHandle*>(h);
    return (pHandle != nullptr && pHandle->m_type == CNetHandle::Type::Request) ? static_cast<CNetRequest*>(pHandle)
                                                                                : nullptr;
}

} // namespace afxnet::curl
