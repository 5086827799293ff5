#pragma once
// LoggingRegion: what the logging controls show: which button's action is running, the error banner raised by a
// log or a sync, and whether the day already has logged time (the main button's title).
#include "popover_enums.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LoggingRegion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The popover's view model owns its regions")

    Q_PROPERTY(Popover::LoggingSource loggingSource READ loggingSource NOTIFY loggingSourceChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(Popover::ErrorSource errorSource READ errorSource NOTIFY errorChanged)
    Q_PROPERTY(bool hasLoggedSegments READ hasLoggedSegments NOTIFY hasLoggedSegmentsChanged)

public:
    using QObject::QObject;

    [[nodiscard]] LoggingSource loggingSource() const { return m_loggingSource; }
    void setLoggingSource(LoggingSource source);

    [[nodiscard]] QString errorMessage() const { return m_errorMessage; }
    [[nodiscard]] ErrorSource errorSource() const { return m_errorSource; }
    void showError(const QString &message, ErrorSource source);
    void dismissError();
    // Clears the banner when a success of this kind outdates the error on it.
    void clearError(ErrorSource afterSuccess);
    // A successful log clears an error raised by a sync or a log; a successful sync only one raised by a sync.
    [[nodiscard]] static bool successClearsError(ErrorSource raisedBy, ErrorSource success);

    [[nodiscard]] bool hasLoggedSegments() const { return m_hasLoggedSegments; }
    void setHasLoggedSegments(bool hasLogged);

Q_SIGNALS:
    void loggingSourceChanged();
    void errorChanged();
    void hasLoggedSegmentsChanged();

private:
    LoggingSource m_loggingSource = LoggingSource::None;
    QString m_errorMessage;
    ErrorSource m_errorSource = ErrorSource::NoError;
    bool m_hasLoggedSegments = false;
};
