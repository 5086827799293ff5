// Configuration: where history lives (test host, signed in or out, unsafe user ids), version texts, the web
// addresses built from deployment values, feature flags and the repeating timer.
#include "config.h"
#include "repeating_timer.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Names and XDG_CONFIG_HOME are set before any QSettings is made, so settings written by these
    // tests land in the temporary folder.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Kelvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void testHostDirectoriesArePerProcess()
    {
        QVERIFY(Config::isRunningTests());
        // The test root is the system temp folder plus Kelvora-tests-<pid>, so concurrent test
        // processes get separate folders; the legacy and app-support folders sit under it.
        const QString root = QDir(QDir::tempPath()).filePath(
            QStringLiteral("Kelvora-tests-%1").arg(QCoreApplication::applicationPid()));
        QCOMPARE(Config::testHostRootDirectory(), root);
        QCOMPARE(Config::legacyBaseDirectory(), root + QStringLiteral("/legacy"));
        QCOMPARE(Config::appSupportBaseDirectory(), root + QStringLiteral("/Kelvora"));
    }

    void dataDirectoryOfAUser_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("isOwnFolder");
        QTest::addRow("user") << QStringLiteral("user_42") << true;
        QTest::addRow("empty") << QString() << false;
        QTest::addRow("dot") << QStringLiteral(".") << false;
        QTest::addRow("dot dot") << QStringLiteral("..") << false;
        QTest::addRow("slash") << QStringLiteral("../other") << false;
        // An id with a NUL character inside it.
        QTest::addRow("NUL") << QStringLiteral("a%1b").arg(QChar(u'\0')) << false;
    }
    void dataDirectoryOfAUser()
    {
        QFETCH(QString, userId);
        QFETCH(bool, isOwnFolder);
        const QString base = Config::appSupportBaseDirectory();
        // Signed out (no id), the data folder is the base folder.
        QCOMPARE(Config::dataDirectory(std::nullopt), base);
        // Only an id usable as one path part gets its own subfolder; empty, ".", "..", ids with a
        // slash or a NUL fall back to the base folder.
        QCOMPARE(Config::dataDirectory(userId), isOwnFolder ? base + QLatin1Char('/') + userId : base);
    }

    void versionTexts()
    {
        QVERIFY(!Config::appVersion().isEmpty());
        QCOMPARE(Config::environmentName(), QStringLiteral("Kelvora App"));
        // The display version is the environment name, " v." and the app version.
        QCOMPARE(Config::displayVersion(), QStringLiteral("Kelvora App v.") + Config::appVersion());
    }

    void webAddresses()
    {
        // The host has a trailing slash, yet the addresses below contain no double slash.
        qputenv("KELVORA_WEB_APP_HOST", "https://app.example.test/");
        // Addresses are checked only after reloadDeployment has taken up the changed environment.
        Config::reloadDeployment();
        QCOMPARE(Config::loginURL(QStringLiteral("n-1"))->toString(),
                 QStringLiteral("https://app.example.test/desktop-auth?redirect=kelvora://auth&nonce=n-1"));
        QCOMPARE(Config::dashboardURL()->toString(), QStringLiteral("https://app.example.test/dashboard"));
        QCOMPARE(Config::signupURL()->toString(), QStringLiteral("https://app.example.test/signup"));
        QVERIFY(!Config::dataStorageHelpURL());   // the help page is on the marketing site, not the web app
        qputenv("KELVORA_MARKETING_HOST", "https://www.example.test/");
        Config::reloadDeployment();
        QCOMPARE(Config::dataStorageHelpURL()->toString(),
                 QStringLiteral("https://www.example.test/help/where-is-my-data-stored"));
        qunsetenv("KELVORA_MARKETING_HOST");
        // A host that is not a URL gives no address rather than a broken one.
        qputenv("KELVORA_WEB_APP_HOST", "not a url");
        Config::reloadDeployment();
        QVERIFY(!Config::dashboardURL());
        qunsetenv("KELVORA_WEB_APP_HOST");
        Config::reloadDeployment();
        QVERIFY(!Config::dashboardURL());   // not configured
        QVERIFY(Config::notConfiguredMessage(QStringLiteral("web app address")).contains(QStringLiteral("not configured")));
    }

    void flagsReadTheUserDefaults()
    {
        // Clears flags left by earlier runs, so a missing key can be checked.
        QSettings().clear();
        QVERIFY(!Config::processTrackingEnabled());   // missing key reads false
        // Turning on one flag leaves the idle flag off.
        Config::enableFlag(Config::kProcessTrackingFlag);
        QVERIFY(Config::processTrackingEnabled());
        QVERIFY(!Config::idleTrackingEnabled());
        QSettings().setValue(QLatin1String(Config::kProcessTrackingFlag), false);
        QVERIFY(!Config::processTrackingEnabled());   // read at every access
    }

    void repeatingTimerTolerance()
    {
        QObject owner;
        int fired = 0;
        // A 0.02 s interval gets a tolerance of one tenth, 0.002; the 2 s timer at the end gets
        // 0.2.
        RepeatingTimer *timer = kelvoraRepeating(0.02, &owner, [&](RepeatingTimer *) { ++fired; });
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
        QCOMPARE(timer->tolerance(), 0.002);
        // At least two firings show the timer repeats rather than firing once.
        QTRY_VERIFY(fired >= 2);
        QCOMPARE(kelvoraRepeating(2, &owner, [](RepeatingTimer *) {})->tolerance(), 0.2);
    }

private:
    QTemporaryDir m_config;
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
