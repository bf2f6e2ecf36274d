// The window's texts and Qt's own texts in the user's language. (The framework's
// messages follow the same language through the message catalog, Language.h.)
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "QtBackend.h"
#include "framework/Language.h"

namespace {

const char kTemplateContext[] = "DialogTemplate";

// Qt's translations installed beside itself (Debian: qt6-translations-l10n), for the
// first of the user's languages that has one; none leaves Qt's English.
void LoadQtTranslations()
{
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    if (pTranslator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(pTranslator);
    else
        delete pTranslator;
}

// The program's own, "<name>_en.qm" where the package puts it or, in the build tree,
// beside the program, when the run is in English; the sources are Chinese.
void LoadProgramTranslations()
{
    if (AfxGetLanguage() != AfxLanguage::English)
        return;
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString strName = QCoreApplication::applicationName() + QStringLiteral("_en");
    for (const QString& strFolder : {programDir.filePath(QStringLiteral(QUARN_TRANSLATIONS_DIR)), programDir.path()}) {
        auto* pTranslator = new QTranslator(QCoreApplication::instance());
        if (pTranslator->load(strName, strFolder)) {
            QCoreApplication::installTranslator(pTranslator);
            return;
        }
        delete pTranslator;
    }
}

} // namespace

void AfxQtLoadTranslations()
{
    LoadQtTranslations();
    LoadProgramTranslations();
}

QString AfxQtTemplateText(const char* pszUtf8)
{
    if (pszUtf8 == nullptr || *pszUtf8 == '\0')
        return {};
    return QCoreApplication::translate(kTemplateContext, pszUtf8);
}
