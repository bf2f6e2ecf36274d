// Descriptions of internet errors: WinINet's message table first, then the system's,
// then the program's own; the certificate faults and the proxy's in the program's own
// words, which the Linux build shows too.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "framework/Exceptions.h"
#include "framework/InternetApi.h"
#include "framework/InternetErrorTexts.h"

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace {

TEST(InternetErrorText, WinInetCodesHaveTexts)
{
    for (const DWORD dwError : {DWORD{ERROR_INTERNET_CANNOT_CONNECT}, DWORD{ERROR_INTERNET_NAME_NOT_RESOLVED},
                                DWORD{ERROR_INTERNET_UNRECOGNIZED_SCHEME}, DWORD{ERROR_INTERNET_TIMEOUT}}) {
        CString text;
        EXPECT_TRUE(afxnet::GetErrorText(dwError, text)) << dwError;
        EXPECT_FALSE(text.IsEmpty()) << dwError;
    }
}

TEST(InternetErrorText, CertificateAndProxyFaultsAreNamedAsOnLinux)
{
    // Wine has texts of its own for the first two, none for the others.
    for (const DWORD dwError : {DWORD{ERROR_INTERNET_SEC_CERT_DATE_INVALID}, DWORD{ERROR_INTERNET_SEC_CERT_CN_INVALID},
                                DWORD{ERROR_INTERNET_INVALID_CA}, DWORD{ERROR_INTERNET_PROXY_SERVER_UNREACHABLE}}) {
        CString text;
        CString own;
        ASSERT_TRUE(afxnet::GetErrorText(dwError, text)) << dwError;
        ASSERT_TRUE(AfxGetOwnInternetErrorText(dwError, own)) << dwError;
        EXPECT_EQ(text, own) << dwError;
    }
}

TEST(InternetErrorText, SystemCodesFallBackToTheSystemTable)
{
    CString text;
    ASSERT_TRUE(afxnet::GetErrorText(ERROR_FILE_NOT_FOUND, text));
    EXPECT_FALSE(text.IsEmpty());
}

TEST(InternetErrorText, CodeWithoutTextHasNoDescription)
{
    const CInternetException e(0x2FFFFFFF);
    char text[512] = "untouched";
    EXPECT_FALSE(e.GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(InternetErrorText, DescriptionIsCutToTheBuffer)
{
    const CInternetException e(ERROR_INTERNET_CANNOT_CONNECT);
    char full[512];
    ASSERT_TRUE(e.GetErrorMessage(full, sizeof full));
    const size_t nFull = std::strlen(full);
    ASSERT_GT(nFull, 4u);
    char cut[5];
    ASSERT_TRUE(e.GetErrorMessage(cut, sizeof cut));
    EXPECT_LE(std::strlen(cut), 4u);
    EXPECT_EQ(std::strncmp(cut, full, std::strlen(cut)), 0);
}

} // namespace
