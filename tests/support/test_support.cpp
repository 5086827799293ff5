/*
 * Gives the tests their helpers for running programs from the build or the system, for putting a
 * Kelvora session token into the desktop keyring through the `secret-tool` command, for local
 * wall-clock times, and for a fake pointer move. runProgram also backs freshInput. setSignedInUser
 * either clears the keyring item or builds a token and passes it to storeSessionToken.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTimeZone>

QString TestSupport::builtProgram(const QString &name)
{
    // KELVORA_BIN_DIR wins when set; otherwise programs are looked up next to the running test
    // binary.
    const QString dir = qEnvironmentVariable("KELVORA_BIN_DIR", QCoreApplication::applicationDirPath());
    return QDir(dir).filePath(name);
}

TestSupport::Run TestSupport::runProgram(const QString &program, const QStringList &args, const QStringList &extraEnv,
                                         int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : extraEnv) {
        const qsizetype eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    // The timeout is applied to starting and again to finishing, so a run can take up to twice
    // timeoutMs. On failure the process is killed and reaped, and the returned Run keeps exit code
    // -1 with empty output.
    if (!p.waitForStarted(timeoutMs) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash also gives -1, so -1 cannot tell a crash from a program that never ran.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

namespace {
// The attribute name/value pairs that `secret-tool` uses to find the one token item, shared by
// store and clear.
const QStringList kTokenItem{QStringLiteral("xdg:schema"), QStringLiteral("com.kelvora.Token"), QStringLiteral("service"),
                             QStringLiteral("com.kelvora.production"), QStringLiteral("account"),
                             QStringLiteral("AuthToken")};
} // namespace

bool TestSupport::setSignedInUser(const QString &userId)
{
    if (userId.isEmpty()) {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("clear")} + kTokenItem);
        // Success here only needs a normal exit: the exit code of `clear` is not checked.
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit;
    }
    // Each part is base64url without padding. The result is header.claims.signature, with the user
    // id as both the subject and the local part of the email.
    const auto part = [](const QByteArray &json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return storeSessionToken(part(R"({"alg":"HS256","typ":"JWT"})") + '.' +
                             part(R"({"sub":")" + userId.toUtf8() + R"(","email":")" + userId.toUtf8() +
                                  R"(@example.test"})") +
                             '.' + part("unsigned"));
}

bool TestSupport::storeSessionToken(const QByteArray &token)
{
    QProcess tool;   // the token goes in on stdin, never in argv
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=Kelvora session token")} + kTokenItem);
    if (!tool.waitForStarted(10000))
        return false;
    tool.write(token);
    // Closing stdin ends the secret that `secret-tool store` reads, so it can finish.
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

qint64 TestSupport::localMs(int year, int month, int day, int hour, int minute, int second, int ms)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::systemTimeZone())
        .toMSecsSinceEpoch();
}

bool TestSupport::freshInput()
{
    // The "--" ends option parsing, so the numbers are read as a relative move of one pixel right
    // and none down. A missing xdotool gives -1 from runProgram, hence false.
    return runProgram(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("1"), QStringLiteral("0")})
               .exitCode
        == 0;
}
