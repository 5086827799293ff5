// Locations that are not complete URLs never reach a handler, which could take them for file names or options; a
// handler that fails is noticed.
#include "xdg_url_opener.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestXdgUrlOpener : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesIncompleteUrls_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addRow("empty") << QUrl();
        QTest::addRow("relative path") << QUrl(QStringLiteral("settings/privacy"));
        QTest::addRow("looks like an option") << QUrl(QStringLiteral("--help"));
        QTest::addRow("invalid") << QUrl(QStringLiteral("http://exa mple.org"), QUrl::StrictMode);
    }
    void refusesIncompleteUrls()
    {
        QFETCH(QUrl, url);
        XdgUrlOpener opener;
        QSignalSpy notOpened(&opener, &UrlOpener::didNotOpen);
        QVERIFY(!opener.open(url));
        QVERIFY(notOpened.wait(1000));
    }

    // The test desktop's web-link handler refuses, as a browser refuses to start for root: xdg-open fails, and the
    // opener says so after open() took the address.
    void refusingBrowserIsNoticed()
    {
        if (qEnvironmentVariableIsEmpty("KELVORA_SESSION_SCRATCH"))
            QSKIP("needs the test desktop of scripts/desktop-session.sh");
        XdgUrlOpener opener;
        QSignalSpy notOpened(&opener, &UrlOpener::didNotOpen);
        const QUrl page(QStringLiteral("https://kelvora.test/desktop-auth?nonce=N"));
        QVERIFY(opener.open(page));
        QVERIFY(notOpened.wait(10000));
        QCOMPARE(notOpened.constFirst().constFirst().toUrl(), page);
    }

    void handlerThatOpensIsQuiet()
    {
        QTemporaryDir bin;
        QFile tool(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        QVERIFY(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        XdgUrlOpener opener;
        QSignalSpy notOpened(&opener, &UrlOpener::didNotOpen);
        QVERIFY(opener.open(QUrl(QStringLiteral("https://kelvora.test/"))));
        QVERIFY(!notOpened.wait(1000));
        qputenv("PATH", path);
    }
};

QTEST_GUILESS_MAIN(TestXdgUrlOpener)
#include "tst_xdg_url_opener.moc"
