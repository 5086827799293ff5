// The doctor's facts from the private test desktop (Xvfb, openbox, trayer, a session bus and an unlocked keyring).
#include "config.h"
#include "cli/doctor.h"

#include <QTest>

class TestDoctorSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gathersThisDesktop()
    {
        qputenv("KELVORA_API_HOST", "http://127.0.0.1:9");   // the discard port: nothing answers there
        Config::reloadDeployment();
        const DoctorFacts facts = Doctor::gather();
        QCOMPARE(facts.session.type, DesktopSession::Type::X11);
        QVERIFY(facts.xembedTray);
        QCOMPARE(facts.windowBackend, QStringLiteral("x11"));
        QVERIFY(facts.windowTrusted);
        QVERIFY(facts.secretService);
        QVERIFY(facts.freeBytes > 0);
        QVERIFY(facts.serviceError.has_value());

        const auto checks = Doctor::evaluate(facts);
        const auto service = std::find_if(checks.begin(), checks.end(),
                                          [](const DoctorCheck &c) { return c.name == QLatin1String("service"); });
        QVERIFY(service != checks.end() && !service->ok);
    }
};

QTEST_GUILESS_MAIN(TestDoctorSession)
#include "tst_doctor_session.moc"
