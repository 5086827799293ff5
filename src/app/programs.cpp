#include "programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// This process's executable: /proc knows it before (and without) a QCoreApplication.
QString self() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

// relative: from this program's folder, as installed; else the other program right beside this one.
QString beside(const char *relative, const char *fallbackName)
{
    const QDir here = QFileInfo(self()).dir();
    const QString installed = QDir::cleanPath(here.filePath(QString::fromUtf8(relative)));
    if (QFileInfo(installed).isExecutable())
        return installed;
    const QString next = here.filePath(QString::fromUtf8(fallbackName));
    return QFileInfo(next).isExecutable() ? next : installed;
}
} // namespace

QString Programs::tray() { return beside(KELVORA_TRAY_FROM_CLI, "kelvora-tray"); }

QString Programs::commandLine()
{
    const QString cli = beside(KELVORA_CLI_FROM_TRAY, "kelvora");
    return QFileInfo(cli).isExecutable() ? cli : self();
}

int Programs::execTray()
{
    const QByteArray path = QFile::encodeName(tray());
    char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
    ::execv(path.constData(), argv);
    std::fprintf(stderr, "kelvora: cannot start Kelvora (%s): %s\n", path.constData(), std::strerror(errno));
    return 1;
}
