// The window's texts, the framework's messages and Qt's own texts in the user's language.
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "QtBackend.h"
#include "framework/Strings.h"

namespace {

// The source texts are Chinese: that language needs no translation.
const QLatin1String kSourceLanguage("zh");
const char kTemplateContext[] = "DialogTemplate";
const char kStringsContext[] = "FrameworkStrings";

// The user's languages as gettext reads them: LANGUAGE's list, unless the messages
// locale is C or POSIX, which ask for none.
QStringList UserLanguages()
{
    QByteArray locale;
    for (const char* pszName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qgetenv(pszName);
        if (!locale.isEmpty())
            break;
    }
    if (locale.isEmpty() || locale == "C" || locale == "POSIX" || locale.startsWith("C."))
        return {};
    const QByteArray list = qgetenv("LANGUAGE");
    return QString::fromLocal8Bit(list.isEmpty() ? locale : list).split(u':', Qt::SkipEmptyParts);
}

// "en_GB.UTF-8@euro" is "en".
QString LanguageCode(const QString& strLanguage)
{
    qsizetype n = 0;
    while (n < strLanguage.size() && strLanguage[n].isLetter())
        ++n;
    return strLanguage.left(n).toLower();
}

bool TranslateFrameworkText(std::string_view utf8, std::string& translated)
{
    const QByteArray source(utf8.data(), static_cast<qsizetype>(utf8.size()));
    translated = QCoreApplication::translate(kStringsContext, source.constData()).toStdString();
    return true;
}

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

// The program's own, "<name>_<language>.qm" where the package puts them or, in the
// build tree, beside the program: the first of the user's languages that the program
// has, its source language included, wins.
void LoadProgramTranslations()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QStringList folders = {programDir.filePath(QStringLiteral(QUARN_TRANSLATIONS_DIR)), programDir.path()};
    const QString strName = QCoreApplication::applicationName();
    for (const QString& strLanguage : UserLanguages()) {
        const QString strCode = LanguageCode(strLanguage);
        if (strCode == kSourceLanguage)
            return;
        for (const QString& strFolder : folders) {
            auto* pTranslator = new QTranslator(QCoreApplication::instance());
            if (pTranslator->load(strName + u'_' + strCode, strFolder)) {
                QCoreApplication::installTranslator(pTranslator);
                return;
            }
            delete pTranslator;
        }
    }
}

} // namespace

void AfxQtLoadTranslations()
{
    LoadQtTranslations();
    LoadProgramTranslations();
    AfxSetTextTranslator(&TranslateFrameworkText);
}

QString AfxQtTemplateText(const char* pszUtf8)
{
    if (pszUtf8 == nullptr || *pszUtf8 == '\0')
        return {};
    return QCoreApplication::translate(kTemplateContext, pszUtf8);
}
