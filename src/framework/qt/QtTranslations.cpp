// Qt's own texts, such as a message box's standard buttons, in the user's language.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "QtBackend.h"

void AfxQtLoadQtTranslations()
{
    // The translations Qt installs beside itself (Debian: qt6-translations-l10n), for
    // the first of the user's languages that has one; none leaves Qt's English.
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    if (pTranslator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(pTranslator);
    else
        delete pTranslator;
}
