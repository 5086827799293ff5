/*
 * Gives the segment store tests raw file helpers that go around the store, builders for Segment
 * records and their JSON lines, and a reader for what the store wrote. A test can build records
 * with record, write them with line plus writeBytes or appendBytes, and compare the result with
 * onDisk. MessageCapture collects qInfo and qWarning text while it is alive, and settle delivers
 * queued notifications.
 */
#pragma once
// Shared pieces of the segment store tests: a store over a temporary directory, file helpers, record builders.
#include "config.h"
#include "segment_store.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace StoreTest {

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives empty bytes, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first; a failed open or a short write stops the test run through
    // qFatal.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

inline void appendBytes(const QString &path, const QByteArray &bytes)
{
    // Unlike writeBytes, this creates no folders, so the file's folder must already exist.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(bytes) != bytes.size())
        qFatal("cannot append to %s", qPrintable(path));
}

// Permission bits of a path (-1 when it does not exist).
inline int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return static_cast<int>(st.st_mode & 07777);
}

inline Segment record(const QString &app, qint64 start, qint64 end, std::optional<qint64> synced = std::nullopt,
                      SegmentType type = SegmentType::process, const QString &title = QStringLiteral("w"))
{
    // Each call gets a fresh random id, and the day key comes from start, so a record is filed
    // under the day it starts.
    return Segment{QUuid::createUuid(), Config::dayKeyForMs(start), app, title, start, end, type, synced};
}

// value() takes it as given that the segment serializes.
inline QByteArray line(const Segment &s) { return s.toJSONLine().value() + '\n'; }

inline QList<Segment> onDisk(const QString &path) { return SegmentStore::readHistory(path).history.segments; }

inline QString dayFile(const QString &dir, qint64 ms)
{
    // Builds the path <dir>/processes-<day key>.jsonl for the day holding ms.
    return dir + QStringLiteral("/processes-") + Config::dayKeyForMs(ms) + QStringLiteral(".jsonl");
}

// Captures qInfo / qWarning lines while alive.
class MessageCapture
{
public:
    MessageCapture()
    {
        // Only one capture is tracked at a time through s_current; the destructor puts the
        // previous handler back.
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList infos() const { QMutexLocker l(&m_mutex); return m_infos; }
    QStringList warnings() const { QMutexLocker l(&m_mutex); return m_warnings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Messages can be logged from any thread, so both lists are changed under the mutex.
        QMutexLocker l(&s_current->m_mutex);
        // Debug, critical and fatal messages are dropped.
        if (type == QtInfoMsg)
            s_current->m_infos << text;
        else if (type == QtWarningMsg)
            s_current->m_warnings << text;
    }
    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_infos;
    QStringList m_warnings;
};

// Delivers queued notifications.
inline void settle()
{
    // Three rounds, so notifications posted while earlier ones were being handled are delivered
    // too.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace StoreTest
