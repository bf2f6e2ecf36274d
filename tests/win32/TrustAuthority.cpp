// Makes the test prefix trust a test certificate authority, or stop trusting it: the
// Windows build's counterpart of a run that sees only the test authority's bundle. It
// changes the current user's root store of the prefix it runs in, nothing of the machine.
//
//   win32_trust_authority add|remove CA.pem      (exit 0, or 1 saying why on stderr)
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "win32_trust_authority: %s (error %lu)\n", what, ::GetLastError());
    return 1;
}

// Closes the store on every path.
class RootStore {
public:
    // The registry's store itself: through the system store's collection, Wine deletes
    // nothing.
    RootStore()
        : m_hStore(::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root"))
    {
    }
    RootStore(const RootStore&) = delete;
    RootStore& operator=(const RootStore&) = delete;
    ~RootStore()
    {
        if (m_hStore != nullptr)
            ::CertCloseStore(m_hStore, 0);
    }
    HCERTSTORE Get() const { return m_hStore; }

private:
    HCERTSTORE m_hStore;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fprintf(stderr, "usage: win32_trust_authority add|remove CA.pem\n");
        return 64;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD dwDer = 0;
    if (pem.empty() || !::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                               nullptr, &dwDer, nullptr, nullptr))
        return Fail("no certificate in the file");
    std::vector<BYTE> der(dwDer);
    ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &dwDer,
                           nullptr, nullptr);
    const RootStore store;
    if (store.Get() == nullptr)
        return Fail("cannot open the root store");
    if (std::strcmp(argv[1], "add") == 0) {
        if (!::CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, der.data(), dwDer,
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            return Fail("cannot add the certificate");
        return 0;
    }
    PCCERT_CONTEXT pCertificate = ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), dwDer);
    if (pCertificate == nullptr)
        return Fail("not a certificate");
    PCCERT_CONTEXT pFound =
        ::CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, pCertificate, nullptr);
    ::CertFreeCertificateContext(pCertificate);
    if (pFound != nullptr && !::CertDeleteCertificateFromStore(pFound)) // frees pFound
        return Fail("cannot remove the certificate");
    return 0;
}
