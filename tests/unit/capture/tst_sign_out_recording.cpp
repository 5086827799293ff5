// Signing out while recording, with the real authentication manager, segment store and process tracker: recording
// stops and the open segment is closed into the signing-out user's history, whichever side ends the session.
#include "auth_manager.h"
#include "capture_rig.h"
#include "fake_secret_store.h"

#include "../service/auth_test_support.h"

#include <QDir>

class TestSignOutRecording : public QObject
{
    Q_OBJECT
    QTemporaryDir m_configHome;

private Q_SLOTS:
    void initTestCase() { CaptureRigSupport::useScratchSettings(m_configHome); }

    void signOutWhileRecording_data()
    {
        QTest::addColumn<AuthManager::LogoutReason>("reason");
        QTest::addRow("by the user") << AuthManager::LogoutReason::userInitiated;
        QTest::addRow("by the server") << AuthManager::LogoutReason::sessionInvalidated;
    }

    void signOutWhileRecording()
    {
        QFETCH(AuthManager::LogoutReason, reason);
        QDir(Config::testHostRootDirectory()).removeRecursively();
        TestSupport::FixedClock clock(TestSupport::localMs(2026, 3, 2, 10));
        FakeSecretStore secrets;
        secrets.put(QStringLiteral("com.kelvora.production.tests"), QStringLiteral("AuthToken"),
                    AuthTest::token(QStringLiteral("user-1"), QStringLiteral("a@example.org")));
        AuthManager auth(secrets);
        auth.start(nullptr, nullptr);
        FakeWindowSystem windows;
        FakeIdleSource idleSource;
        FakePowerEvents power;
        SegmentStore store(std::nullopt, [&] { return auth.isLoggedIn(); }, &auth);
        IdleTracker idle(store, idleSource, power);
        ProcessTracker tracker(store, auth, windows, idle, &power);

        windows.setFrontmost(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"), QStringLiteral("notes"));
        tracker.startRecording();
        QVERIFY(tracker.isRecording());
        QVERIFY(store.currentOpenSegment());
        const QString file = store.segmentsFilePath(Config::todayString());
        QVERIFY2(file.contains(QStringLiteral("/Kelvora/user-1/")), qPrintable(file));
        Clock::advanceMs(90'000);

        auth.logout(reason);
        QTRY_VERIFY(!tracker.isRecording());
        QVERIFY(!store.currentOpenSegment());
        const QList<Segment> written = SegmentStore::readHistory(file).history.segments;
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.at(0).endTime - written.at(0).startTime, 90'000);
        // Signed out, the store's folder is the base folder at once.
        QCOMPARE(QFileInfo(store.segmentsFilePath(Config::todayString())).path(), Config::appSupportBaseDirectory());
    }
};

QTEST_GUILESS_MAIN(TestSignOutRecording)
#include "tst_sign_out_recording.moc"
