#include "scheme_registration.h"

#include "log.h"
#include "programs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace {
// Marks a desktop file as written by Kelvora: only such a file is ever replaced.
constexpr const char *kMarker = "X-Kelvora-Written-By-Kelvora=true";

// A desktop file's Exec argument: quoted when it has anything the format reserves.
QString execArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (std::none_of(arg.cbegin(), arg.cend(), [](QChar c) { return reserved.contains(c); }))
        return QString(arg).replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString quoted;
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The file format unescapes backslashes once more before the Exec rules apply.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString run(const QString &program, const QStringList &args, bool *ok)
{
    QProcess p;
    p.start(program, args);
    *ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

SchemeRegistration::SchemeRegistration(QString applicationsFolder, QString program)
    : m_applications(std::move(applicationsFolder)), m_program(std::move(program))
{
}

QString SchemeRegistration::desktopFilePath() const
{
    return m_applications + QLatin1Char('/') + QLatin1String(kDesktopId);
}

QByteArray SchemeRegistration::desktopFile() const
{
    // One file for both: from the menu %u is empty and Kelvora starts (or shows the running one); from a link it
    // is the address, which `kelvora URL` hands to the running Kelvora.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kelvora\n"
                          "Icon=com.kelvora.Kelvora\n"
                          "GenericName=Time Tracker\n"
                          "Comment=Record the time you spend in each application and log it to your Kelvora account\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=Office;ProjectManagement;\n"
                          "MimeType=%2;\n"
                          "StartupNotify=false\n"
                          "%3\n")
        .arg(execArgument(m_program), QLatin1String(kMimeType), QLatin1String(kMarker))
        .toUtf8();
}

SchemeRegistration::Outcome SchemeRegistration::ensure()
{
    const QString path = desktopFilePath();
    const QByteArray wanted = desktopFile();
    QByteArray existing;
    if (QFile f(path); f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot read %1").arg(path);
            return Outcome::failed;
        }
        existing = f.readAll();
        if (!existing.contains(kMarker))
            return Outcome::foreignFileKept;
    }
    bool ok = false;
    const QString current = run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                             QLatin1String(kMimeType)}, &ok);
    if (current == QLatin1String(kDesktopId) && (existing.isEmpty() || existing == wanted))
        return Outcome::alreadyDefault;   // an installed package's file, or ours for this very program

    if (existing != wanted) {
        QDir().mkpath(m_applications);
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(wanted) != wanted.size() || !out.commit()) {
            m_error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
            return Outcome::failed;
        }
    }
    run(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QLatin1String(kDesktopId), QLatin1String(kMimeType)},
        &ok);
    if (!ok) {
        m_error = QStringLiteral("xdg-mime could not make Kelvora the handler of kelvora:// links");
        return Outcome::failed;
    }
    // Only refreshes the cache of the user's folder; a missing tool is not fatal (the default is set).
    run(QStringLiteral("update-desktop-database"), {m_applications}, &ok);
    return Outcome::registered;
}

void SchemeRegistration::registerInBackground()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Links go to `kelvora open-url`, the command line, even when the tray program registers.
    const QString program = Programs::commandLine();
    QThread *worker = QThread::create([data, program] {
        SchemeRegistration registration(data + QStringLiteral("/applications"), program);
        switch (registration.ensure()) {
        case Outcome::alreadyDefault:
            break;
        case Outcome::registered:
            qCInfo(lcApp, "[Kelvora] Registered as the handler of kelvora:// links");
            break;
        case Outcome::foreignFileKept:
            qCWarning(lcApp, "[Kelvora] %s was not written by Kelvora; leaving it and the kelvora:// handler alone",
                      qUtf8Printable(registration.desktopFilePath()));
            break;
        case Outcome::failed:
            qCWarning(lcApp, "[Kelvora] Could not register for kelvora:// links: %s", qUtf8Printable(registration.error()));
            break;
        }
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
