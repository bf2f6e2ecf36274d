/*
 * Chooses English or Chinese by the user's Windows display language, and copies the English
 * catalog out of the running executable's resources.
 */
#include <windows.h>

#include "framework/Language.h"

AfxLanguage AfxQueryUserLanguage()
{
    // Only the primary language counts: British and American English both give English, while
    // German gives Chinese.
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_ENGLISH ? AfxLanguage::English
                                                                       : AfxLanguage::Chinese;
}

// A program that speaks English carries the compiled catalog as a resource of its own.
bool AfxLoadEnglishCatalog(std::string& bytes)
{
    const HMODULE hModule = ::GetModuleHandleA(nullptr);
    const HRSRC hInfo = ::FindResourceA(hModule, "QUARN_CATALOG_EN", MAKEINTRESOURCEA(10)); // RT_RCDATA
    if (hInfo == nullptr)
        return false;
    const HGLOBAL hData = ::LoadResource(hModule, hInfo);
    const void* pData = hData != nullptr ? ::LockResource(hData) : nullptr;
    if (pData == nullptr)
        return false;
    // A copy, as the resource's memory belongs to the module; the failure paths above leave bytes
    // untouched.
    bytes.assign(static_cast<const char*>(pData), ::SizeofResource(hModule, hInfo));
    return true;
}
