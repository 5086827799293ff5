// Save failures on real file systems, with the notification through a real D-Bus notification server (the
// python3-dbusmock notification daemon on a private bus): a small tmpfs that fills up, and one remounted read-only.
// One log line, one notification, the store's state set and cleared, and every record on disk once writing works
// again. Mounting needs root; without it the test is skipped.
#include "dbus_notifier.h"
#include "save_failure_notice.h"
#include "segment_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// The mock daemon registers under this well-known name, and initTestCase waits for it to appear on
// the private bus before any test runs.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Guards messages: the store may log from any thread, and episode clears and copies the list only
// while holding this lock.
QMutex messagesLock;
QStringList messages;   // qWarning / qInfo lines of the store
// Installed with qInstallMessageHandler, this handler replaces Qt's default one. It keeps only
// warning and info texts, so other messages are dropped while it is installed.
void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg || type == QtInfoMsg) {
        QMutexLocker lock(&messagesLock);
        messages << text;
    }
}

} // namespace

class TestSaveFailure : public QObject
{
    Q_OBJECT
    QProcess m_bus;
    QProcess m_daemon;
    // Starts as an unconnected connection. initTestCase replaces it with the private bus, so every
    // call here and every notification goes there instead of the user's session bus.
    QDBusConnection m_session{QString()};

    // The Notify calls the mock daemon received: their bodies.
    QStringList notifiedBodies()
    {
        // Asks the mock for the Notify calls it has received. An error reply becomes a single "<no
        // reply: …>" entry, so a QTRY_COMPARE keeps retrying and shows the error if it times out.
        QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                           QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("GetMethodCalls"));
        call << QStringLiteral("Notify");
        const QDBusMessage reply = m_session.call(call);
        QStringList bodies;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {u"<no reply: "_qs + reply.errorMessage() + u'>'};
        // a(tav): (timestamp, [app_name, replaces_id, app_icon, summary, body, actions, hints, timeout])
        const QDBusArgument calls = reply.arguments().first().value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 timestamp = 0;
            QVariantList args;
            calls.beginStructure();
            calls >> timestamp >> args;
            calls.endStructure();
            // Index 4 of the Notify arguments is the body; a call with fewer arguments gives an
            // empty string.
            bodies << args.value(4).toString();
        }
        calls.endArray();
        return bodies;
    }
    void clearCalls()
    {
        // Forgets the calls made by earlier data rows, so each row counts only its own
        // notifications. The reply is ignored.
        m_session.call(QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                      QStringLiteral("org.freedesktop.DBus.Mock"),
                                                      QStringLiteral("ClearCalls")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        // --print-address=1 writes the new bus address as the first line of standard output, which
        // the next lines read.
        m_bus.start(u"dbus-daemon"_qs, {u"--session"_qs, u"--nofork"_qs, u"--print-address=1"_qs});
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QString address = QString::fromLatin1(m_bus.readLine().trimmed());
        m_session = QDBusConnection::connectToBus(address, u"kelvora-save-failure"_qs);
        QVERIFY(m_session.isConnected());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mock daemon finds the private bus through this variable, so it registers there
        // rather than on the user's bus.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, address);
        m_daemon.setProcessEnvironment(env);
        m_daemon.start(u"/usr/bin/python3"_qs, {u"-m"_qs, u"dbusmock"_qs, u"--template"_qs, u"notification_daemon"_qs});
        QTRY_VERIFY_WITH_TIMEOUT(m_session.interface()->isServiceRegistered(kNotifications), 10000);
        qInstallMessageHandler(collect);
    }
    void cleanupTestCase()
    {
        // The default handler is restored before the bus and daemon are killed.
        qInstallMessageHandler(nullptr);
        for (QProcess *p : {&m_daemon, &m_bus}) {
            p->kill();
            p->waitForFinished(3000);
        }
    }

    void episode_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addRow("full tmpfs") << false;
        QTest::addRow("read-only remount") << true;
    }
    void episode()
    {
        QFETCH(bool, readOnly);
        QTemporaryDir base;
        const QString dir = base.filePath(u"history"_qs);
        QVERIFY(QDir().mkpath(dir));
        const QByteArray mountPoint = QFile::encodeName(dir);
        // The tmpfs is 64 KiB, small enough to fill in a few writes; if the mount fails, the row
        // is skipped.
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            QSKIP("cannot mount a tmpfs here");
        // The guard is declared before the store, so it runs after the store is destroyed, even
        // when a QVERIFY returns early; MNT_DETACH unmounts even if files are still open.
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        clearCalls();
        {
            QMutexLocker lock(&messagesLock);
            messages.clear();
        }

        SegmentStore store(dir, [] { return true; });
        DBusNotifier notifier(m_session);
        SaveFailureNotice notice(store, notifier);
        // Exactly two changes are expected: the error is set when writing first fails and cleared
        // when it works again.
        QSignalSpy changed(&store, &SegmentStore::saveErrorChanged);
        store.startSegment(u"First"_qs, u"saved"_qs, SegmentType::process);
        QVERIFY(store.saveError().isEmpty());

        // Take the space away.
        const QString filler = dir + u"/filler"_qs;
        if (readOnly) {
            QCOMPARE(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        } else {
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // Writes 4 KiB blocks until a write or flush falls short, that is, until the tmpfs is
            // full.
            while (fill.write(block) == block.size() && fill.flush()) {
            }
        }
        // Record until a write fails (a full tmpfs still takes appends into the last page of a file).
        int recorded = 0;
        // recorded also counts the write that failed: if the third write fails, recorded is 3, and
        // the store later holds 1 + 3 + 5 = 9 segments.
        for (; recorded < 200 && store.saveError().isEmpty(); ++recorded)
            store.startSegment(u"During-%1"_qs.arg(recorded), u"t"_qs, SegmentType::process);
        QVERIFY(!store.saveError().isEmpty());
        QVERIFY2(store.saveError().contains(dir), qPrintable(store.saveError()));
        for (int i = 0; i < 5; ++i)   // the episode goes on: nothing more is said
            store.startSegment(u"More-%1"_qs.arg(i), u"t"_qs, SegmentType::process);
        // One notification whose body is the prefix followed by the store's error text.
        QTRY_COMPARE(notifiedBodies(), QStringList{u"Kelvora can't save your history: "_qs + store.saveError()});

        // Give the space back.
        if (readOnly)
            QCOMPARE(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT, nullptr), 0);
        else
            QVERIFY(QFile::remove(filler));
        // This write succeeds now that space is back, which clears saveError and makes the second
        // change.
        store.closeCurrentSegment();
        QVERIFY(store.saveError().isEmpty());
        QCOMPARE(changed.count(), 2);
        // Gives a late second notification time to arrive before the count is checked.
        QTest::qWait(200);
        QCOMPARE(notifiedBodies().size(), 1);

        QStringList lines;
        {
            QMutexLocker lock(&messagesLock);
            lines = messages;
        }
        QCOMPARE(lines.filter(u"Cannot save the history"_qs).size(), 1);
        QCOMPARE(lines.filter(u"Saving again"_qs).size(), 1);
        // Today's file must equal the in-memory list, so records made during the failure reached
        // disk once writing worked again.
        const auto read = SegmentStore::readHistory(store.segmentsFilePath(QDateTime::currentDateTime()));
        QCOMPARE(read.history.segments, store.segments());
        QCOMPARE(store.segments().size(), 1 + recorded + 5);
    }
};

QTEST_GUILESS_MAIN(TestSaveFailure)
#include "tst_save_failure.moc"
