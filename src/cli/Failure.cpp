/*
 * Turns the exception being handled into a CFailure by throwing it again and matching its type, so
 * that callers manage with a single catch (...). The type decides the kind and which code is kept;
 * the message is then brought into the code page in force and made a single line.
 */
#include "Failure.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "download/DownloadErrors.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "framework/Strings.h"

namespace {

// The same buffer the window's error box uses, so the texts match.
constexpr UINT kMaxErrorMessage = 512;

// A result is one line: the line breaks that system texts end in (Windows' "\r\n") go,
// and one inside a text becomes a space.
CString OneLine(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a pair is dropped and its LF becomes the space, so "a\r\nb\r\n" gives "a b"
        // and not two spaces.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        line += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
    }
    return CString(std::move(line));
}

CFailure Describe(const CException& e, ErrorKind kind, long lCode, long lOsError = 0)
{
    CFailure failure{kind, lCode, lOsError, CString()};
    char szMessage[kMaxErrorMessage];
    // An exception without a message of its own gets the general internal failure text.
    if (e.GetErrorMessage(szMessage, kMaxErrorMessage))
        failure.strMessage = szMessage;
    else
        AfxLoadString(AFX_IDP_INTERNAL_FAILURE, failure.strMessage);
    failure.strMessage = OneLine(AfxSystemTextInCodePageInForce(failure.strMessage).View());
    return failure;
}

} // namespace

CFailure FailureFromCurrentException()
{
    try {
        // With no exception being handled, this would end the program.
        throw;
    } catch (const CInternetException& e) {
        return Describe(e, ErrorKind::Internet, static_cast<long>(e.m_dwError));
    } catch (const CFileException& e) {
        return Describe(e, ErrorKind::File, e.m_cause, e.m_lOsError);
    } catch (const CHttpStatusException& e) {
        return Describe(e, ErrorKind::Http, static_cast<long>(e.m_dwStatus));
    } catch (const CInterruptedException& e) {
        return Describe(e, ErrorKind::Interrupted, 0);
    } catch (const CMemoryException& e) {
        return Describe(e, ErrorKind::Memory, 0);
    } catch (const std::bad_alloc&) {
        // The standard exception is no CException, so a framework one stands in to supply the
        // message.
        return Describe(CMemoryException(), ErrorKind::Memory, 0);
    } catch (const CException& e) {
        // Must follow the handlers for the derived types, or it would take their exceptions and
        // lose kind and code.
        return Describe(e, ErrorKind::Internal, 0);
    } catch (...) {
        // Whatever else was thrown, a std::exception included, is reported without its own text.
        return Describe(CException(), ErrorKind::Internal, 0);
    }
}
