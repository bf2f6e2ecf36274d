// A Qt input plugin that drives a running GetQuarnMusicFile for the process tests.
// Loaded through QT_QPA_GENERIC_PLUGINS=quarnuidriver, it reads its steps from
// QUARN_DRIVER_STEPS ('|'-separated) and writes what it sees to QUARN_DRIVER_OUT:
//   url=TEXT   put TEXT into the page URL box
//   click      press Read URL (a message box it opens is recorded and closed)
//   f1         press F1 in the window
//   escape | enter | close   end the window that way
//   shot=NAME  announce "shot NAME" and wait until NAME.done exists in QUARN_DRIVER_SYNC_DIR
//   boxshot=NAME  the same for the next message box, while it is open
// Output lines, tab-separated: "title", "focus", "media", "box" (caption, icon, text,
// the OK button's text), "shot" (name).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QTimer>

namespace {

class CUiDriver : public QObject {
public:
    CUiDriver()
    {
        m_steps = qEnvironmentVariable("QUARN_DRIVER_STEPS").split(QLatin1Char('|'), Qt::SkipEmptyParts);
        m_out.setFileName(qEnvironmentVariable("QUARN_DRIVER_OUT"));
        m_out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        // Two timers: a timer does not fire again while its own handler runs, and a
        // step's box opens inside the step's handler.
        m_stepTimer.setInterval(5);
        connect(&m_stepTimer, &QTimer::timeout, this, [this] { Step(); });
        m_stepTimer.start();
        m_boxTimer.setInterval(5);
        connect(&m_boxTimer, &QTimer::timeout, this, [this] { CloseBox(); });
        m_boxTimer.start();
    }

private:
    void Write(const QStringList& fields)
    {
        QTextStream(&m_out) << fields.join(QLatin1Char('\t')) << '\n';
        m_out.flush();
    }

    QDialog* MainWindow() const
    {
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            auto* pDialog = qobject_cast<QDialog*>(pWidget);
            if (pDialog != nullptr && qobject_cast<QMessageBox*>(pWidget) == nullptr && pDialog->isVisible())
                return pDialog;
        }
        return nullptr;
    }

    // The two boxes by their place: the page URL above the media link.
    QLineEdit* Edit(QDialog* pWindow, int nIndex) const
    {
        QList<QLineEdit*> edits = pWindow->findChildren<QLineEdit*>();
        std::sort(edits.begin(), edits.end(), [](QLineEdit* a, QLineEdit* b) { return a->y() < b->y(); });
        return nIndex < edits.size() ? edits[nIndex] : nullptr;
    }

    // Announces a screenshot once; true when the one taking it is done.
    bool ShotTaken(const QString& name)
    {
        if (m_announced != name) {
            m_announced = name;
            Write({QStringLiteral("shot"), name});
        }
        const QDir sync(qEnvironmentVariable("QUARN_DRIVER_SYNC_DIR"));
        return QFile::exists(sync.filePath(name + QStringLiteral(".done")));
    }

    void CloseBox()
    {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (!m_boxShot.isEmpty()) {
                if (!ShotTaken(m_boxShot))
                    return;
                m_boxShot.clear();
            }
            const char* icon = pBox->icon() == QMessageBox::Critical  ? "critical"
                               : pBox->icon() == QMessageBox::Warning ? "warning"
                                                                      : "other";
            QAbstractButton* pOk = pBox->button(QMessageBox::Ok);
            Write({QStringLiteral("box"), pBox->windowTitle(), QString::fromLatin1(icon), pBox->text(), pOk->text()});
            pOk->click();
        }
    }

    void Step()
    {
        if (m_bBusy || QApplication::activeModalWidget() != MainWindow())
            return;
        QDialog* pWindow = MainWindow();
        if (pWindow == nullptr)
            return;
        if (!m_bStarted) {
            m_bStarted = true;
            Write({QStringLiteral("title"), pWindow->windowTitle()});
            Write({QStringLiteral("focus"), pWindow->focusWidget() == Edit(pWindow, 0) ? QStringLiteral("page")
                                                                                        : QStringLiteral("other")});
        }
        if (m_nStep >= m_steps.size())
            return;
        const QString step = m_steps[m_nStep];
        if (step.startsWith(QLatin1String("shot="))) {
            if (ShotTaken(step.mid(5)))
                ++m_nStep;
            return;
        }
        ++m_nStep;
        m_bBusy = true;
        if (step.startsWith(QLatin1String("boxshot="))) {
            m_boxShot = step.mid(8);
        } else if (step.startsWith(QLatin1String("url="))) {
            Edit(pWindow, 0)->setText(step.mid(4));
        } else if (step == QLatin1String("click")) {
            pWindow->findChild<QPushButton*>()->click();
            Write({QStringLiteral("media"), Edit(pWindow, 1)->text()});
        } else if (step == QLatin1String("f1")) {
            QTest::keyClick(pWindow->focusWidget(), Qt::Key_F1);
        } else if (step == QLatin1String("escape")) {
            QTest::keyClick(pWindow->focusWidget(), Qt::Key_Escape);
        } else if (step == QLatin1String("enter")) {
            QTest::keyClick(Edit(pWindow, 0), Qt::Key_Return);
        } else if (step == QLatin1String("close")) {
            pWindow->close();
        }
        m_bBusy = false;
    }

    QStringList m_steps;
    QString m_boxShot;
    QString m_announced;
    qsizetype m_nStep = 0;
    bool m_bStarted = false;
    bool m_bBusy = false;
    QFile m_out;
    QTimer m_stepTimer;
    QTimer m_boxTimer;
};

} // namespace

class CUiDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        return key == QLatin1String("quarnuidriver") ? new CUiDriver : nullptr;
    }
};

#include "UiDriverPlugin.moc"
