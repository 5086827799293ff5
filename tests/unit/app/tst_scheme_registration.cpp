// Registering for kelvora:// links with the real xdg-mime, in temporary XDG folders: a first run makes Kelvora the
// handler, a second changes nothing, a moved program is followed, and a desktop file Kelvora did not write stays.
#include "scheme_registration.h"

#include <QFile>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QString defaultHandler()
{
    QProcess p;
    p.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, u"x-scheme-handler/kelvora"_s});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

class TestSchemeRegistration : public QObject
{
    Q_OBJECT
    QTemporaryDir m_xdg;
    QString m_apps;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_xdg.isValid());
        QDir(m_xdg.path()).removeRecursively();
        QDir().mkpath(m_xdg.path());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_xdg.filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_xdg.filePath(u"config"_s)));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_xdg.filePath(u"system"_s)));   // no installed handler
        m_apps = m_xdg.filePath(u"data/applications"_s);
        if (QStandardPaths::findExecutable(u"xdg-mime"_s).isEmpty())
            QSKIP("xdg-mime is not installed (scripts/deps.sh installs it)");
    }

    void execLineQuotesTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::addRow("plain") << u"/opt/kelvora/bin/kelvora"_s << "Exec=/opt/kelvora/bin/kelvora %u\n"_ba;
        QTest::addRow("space") << u"/home/a b/kelvora"_s << "Exec=\"/home/a b/kelvora\" %u\n"_ba;
        QTest::addRow("percent") << u"/tmp/100%/kelvora"_s << "Exec=/tmp/100%%/kelvora %u\n"_ba;
        QTest::addRow("quote and dollar") << u"/tmp/\"$x\"/kelvora"_s
                                          << "Exec=\"/tmp/\\\\\"\\\\$x\\\\\"/kelvora\" %u\n"_ba;
    }
    void execLineQuotesTheProgram()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        const QByteArray file = SchemeRegistration(m_apps, program).desktopFile();
        QVERIFY2(file.contains(exec), file.constData());
        QVERIFY(file.contains("MimeType=x-scheme-handler/kelvora;\n"));
    }

    void registersOnceAndFollowsAMove()
    {
        SchemeRegistration first(m_apps, u"/opt/a/kelvora"_s);
        QCOMPARE(first.ensure(), SchemeRegistration::Outcome::registered);
        QCOMPARE(defaultHandler(), u"com.kelvora.Kelvora.desktop"_s);
        QCOMPARE(read(first.desktopFilePath()), first.desktopFile());
        QCOMPARE(first.ensure(), SchemeRegistration::Outcome::alreadyDefault);

        SchemeRegistration moved(m_apps, u"/opt/b/kelvora"_s);
        QCOMPARE(moved.ensure(), SchemeRegistration::Outcome::registered);
        QVERIFY(read(moved.desktopFilePath()).contains("Exec=/opt/b/kelvora %u"));
    }

    void leavesAForeignFileAlone()
    {
        QDir().mkpath(m_apps);
        const QByteArray foreign = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/mine %u\n";
        QFile f(m_apps + u"/com.kelvora.Kelvora.desktop"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(foreign);
        f.close();
        SchemeRegistration registration(m_apps, u"/opt/a/kelvora"_s);
        QCOMPARE(registration.ensure(), SchemeRegistration::Outcome::foreignFileKept);
        QCOMPARE(read(registration.desktopFilePath()), foreign);
        QCOMPARE(defaultHandler(), QString());
    }
};

QTEST_GUILESS_MAIN(TestSchemeRegistration)
#include "tst_scheme_registration.moc"
