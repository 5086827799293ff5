// The day logged the way a person logs it: Kelvora runs on a real X desktop signed in against the stand-in web
// service and records a window for a few seconds; a click on its icon in the session's tray opens the popover on
// the day, and a click on the log-everything button sends the day. The stand-in then holds those stretches as
// logged and the day's history file marks them synced. Run inside scripts/desktop-session.sh.
#include "segment_store.h"
#include "service_fixture.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
QByteArray output(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) ? p.readAllStandardOutput() : QByteArray();
}

// The icons the session's tray (trayer) holds, as screen rectangles; the tray's 1x1 placeholders left out.
QList<QRect> trayIcons()
{
    static const QRegularExpression panelLine(uR"(^\s*(0x[0-9a-f]+) .*\("panel" "trayer"\))"_s,
                                              QRegularExpression::MultilineOption);
    const QRegularExpressionMatch panel = panelLine.match(QString::fromUtf8(output(u"xwininfo"_s, {u"-root"_s, u"-tree"_s})));
    if (!panel.hasMatch())
        return {};
    static const QRegularExpression child(uR"(^\s*0x[0-9a-f]+ .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)"_s,
                                          QRegularExpression::MultilineOption);
    QList<QRect> icons;
    const QString children = QString::fromUtf8(output(u"xwininfo"_s, {u"-children"_s, u"-id"_s, panel.captured(1)}));
    for (auto it = child.globalMatch(children); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QRect r(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        if (r.width() > 1 && r.height() > 1)
            icons << r;
    }
    return icons;
}

// The widest horizontal run on screen of the log button's green (a few levels of slack for rounding in the
// rasteriser), grown to the full height of the green there: the button's rectangle without its rounded corners.
// Empty when there is no green.
QRect widestGreenRun()
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const auto green = [&shot](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        return qAbs(qRed(p) - 16) <= 3 && qAbs(qGreen(p) - 185) <= 3 && qAbs(qBlue(p) - 129) <= 3;
    };
    QRect widest;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width();) {
            int end = x;
            while (end < shot.width() && green(end, y))
                ++end;
            if (end - x > widest.width())
                widest = QRect(x, y, end - x, 1);
            x = end + 1;
        }
    }
    if (widest.isEmpty())
        return widest;
    // Measured near its left end, clear of the label and its icon in the middle.
    const int column = widest.left() + widest.width() / 20;
    int bottom = widest.top();
    while (bottom + 1 < shot.height() && green(column, bottom + 1))
        ++bottom;
    widest.setBottom(bottom);
    return widest;
}

bool click(QPoint at)
{
    QProcess p;
    p.start(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QJsonObject getWithToken(const QString &url, const QString &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.get(request);
    QDeadlineTimer deadline(10000);
    while (!reply->isFinished() && !deadline.hasExpired())
        QTest::qWait(10);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}
} // namespace

class TestPopoverLogsDay : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    ServiceTest::DevService m_service;
    QProcess m_window;
    QProcess m_kelvora;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"KELVORA_TEST_HOST"_s);
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.insert(QLatin1String(name), m_home.filePath(QLatin1String(name)));
        env.insert(u"KELVORA_API_HOST"_s, m_service.apiBase());
        env.insert(u"KELVORA_WEB_APP_HOST"_s, m_service.apiBase());
        return env;
    }
    TestSupport::Run command(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(TestSupport::builtProgram(u"kelvora"_s), args);
        TestSupport::Run r;
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
            r = {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
        return r;
    }
    QJsonObject status() { return QJsonDocument::fromJson(command({u"status"_s, u"--json"_s}).out).object(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs the X desktop of scripts/desktop-session.sh");
        QVERIFY2(!output(u"xwininfo"_s, {u"-root"_s, u"-tree"_s}).isEmpty(), "xwininfo did not answer");
        QVERIFY(m_home.isValid());
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            QVERIFY(QDir().mkpath(m_home.filePath(QLatin1String(name))));
        QVERIFY(QFile::setPermissions(m_home.filePath(u"XDG_RUNTIME_DIR"_s), QFileDevice::Permissions(0x7700)));
        QVERIFY(m_service.start());
    }
    void cleanupTestCase()
    {
        for (QProcess *p : {&m_kelvora, &m_window}) {
            p->kill();
            p->waitForFinished();
        }
        QVERIFY(TestSupport::setSignedInUser({}));   // the stand-in's token means nothing once it has stopped
    }

    void logEverythingSendsTheRecordedDay()
    {
        const QJsonObject issued = m_service.admin("POST", u"/__admin/token"_s, {{u"email"_s, u"ada@example.org"_s}});
        const QString token = issued.value(u"token"_s).toString();
        QVERIFY2(!token.isEmpty(), "the stand-in issued no token");
        QVERIFY(TestSupport::storeSessionToken(token.toUtf8()));

        m_window.start(u"xmessage"_s, {u"-title"_s, u"popover logs the day"_s, u"recorded"_s});
        QVERIFY(m_window.waitForStarted());
        const QList<QRect> iconsBefore = trayIcons();
        m_kelvora.setProcessEnvironment(environment());
        m_kelvora.setProcessChannelMode(QProcess::MergedChannels);
        m_kelvora.start(TestSupport::builtProgram(u"kelvora"_s));
        QTRY_VERIFY_WITH_TIMEOUT(status().value(u"signedIn"_s).toBool(), 20000);
        QVERIFY(TestSupport::freshInput());
        QCOMPARE(command({u"start"_s}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(status().value(u"recording"_s).toBool(), 10000);
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        const QString history =
            m_home.filePath(u"XDG_DATA_HOME/Kelvora/%1/processes-%2.jsonl"_s.arg(issued.value(u"sub"_s).toString(), day));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(history), 10000);
        const qint64 recordingSeen = QDateTime::currentMSecsSinceEpoch();   // the window's stretch had begun
        QTest::qWait(3000);   // a few seconds in front while recording

        // Kelvora's icon: the one the tray did not hold before it started.
        const auto newIcon = [&iconsBefore] {
            for (const QRect &r : trayIcons())
                if (!iconsBefore.contains(r))
                    return r;
            return QRect();
        };
        QRect icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = newIcon()).isValid(), 20000);
        const qint64 popoverAsked = QDateTime::currentMSecsSinceEpoch();   // the window is still in front
        QVERIFY(click(icon.center()));
        // The popover on the day being recorded: its log button is the one wide run of green on the screen (the
        // header's button is red while recording).
        QRect button;
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += m_kelvora.readAll(), button = widestGreenRun()).width() > 200,
                                  said.constData(), 20000);
        QVERIFY2(button.top() > icon.bottom(), "the green run is not below the tray");
        m_service.mark();
        QVERIFY(click(button.center()));

        // The day's stretches reached the stand-in, which now holds them as logged.
        QJsonArray sent;
        QTRY_VERIFY2_WITH_TIMEOUT(((said += m_kelvora.readAll()), sent = m_service.requests(u"/api/segments/log"_s))
                                      .size() > 0,
                                  said.constData(), 20000);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value(u"status"_s).toInt(), 200);
        const QJsonObject body =
            QJsonDocument::fromJson(sent.first().toObject().value(u"body"_s).toString().toUtf8()).object();
        const QJsonArray segments = body.value(u"segments"_s).toArray();
        QSet<QString> ids;
        for (const QJsonValue &s : segments) {
            QCOMPARE(s.toObject().value(u"date"_s).toString(), day);
            ids << s.toObject().value(u"id"_s).toString().toLower();
        }
        // Among them the window recorded before the popover opened, for the seconds it was in front.
        const auto recorded = std::find_if(segments.begin(), segments.end(), [](const QJsonValue &s) {
            return s.toObject().value(u"windowTitle"_s) == u"popover logs the day"_s;
        });
        QVERIFY2(recorded != segments.end(),
                 sent.first().toObject().value(u"body"_s).toString().toUtf8().constData());
        const QJsonObject window = recorded->toObject();
        // One stretch from before recording was seen until the popover was asked for: the test's own marks.
        QVERIFY2(window.value(u"startTime"_s).toInteger() <= recordingSeen
                     && window.value(u"endTime"_s).toInteger() >= popoverAsked,
                 sent.first().toObject().value(u"body"_s).toString().toUtf8().constData());
        const QJsonObject held = getWithToken(m_service.apiBase() + u"/api/segments?date="_s + day, token);
        QVERIFY2(held.value(u"loggedSec"_s).toInteger() >= 1, QJsonDocument(held).toJson().constData());
        QSet<QString> logged;
        for (const QJsonValue &s : held.value(u"segments"_s).toArray())
            if (s.toObject().value(u"logged"_s).toBool())
                logged << s.toObject().value(u"id"_s).toString();
        QCOMPARE(logged, ids);

        // And the history file marks exactly those synced.
        const auto syncedInHistory = [&] {
            QSet<QString> synced;
            for (const Segment &s : SegmentStore::readHistory(history).history.segments)
                if (s.isSynced())
                    synced << s.idString().toLower();
            return synced;
        };
        QTRY_COMPARE_WITH_TIMEOUT(syncedInHistory(), ids, 10000);
    }
};

QTEST_MAIN(TestPopoverLogsDay)
#include "tst_popover_logs_day.moc"
