/*
 * Holds the state of the logging controls. The setters emit their signal only when a value
 * actually changes, while showError emits every time it is called. clearError hides the banner
 * only when successClearsError decides that the success outdates the error shown.
 */
#include "logging_region.h"

void LoggingRegion::setLoggingSource(LoggingSource source)
{
    if (source == m_loggingSource)
        return;
    m_loggingSource = source;
    Q_EMIT loggingSourceChanged();
}

void LoggingRegion::showError(const QString &message, ErrorSource source)
{
    m_errorMessage = message;
    m_errorSource = source;
    Q_EMIT errorChanged();
}

void LoggingRegion::dismissError()
{
    if (m_errorMessage.isEmpty() && m_errorSource == ErrorSource::NoError)
        return;
    m_errorMessage.clear();
    m_errorSource = ErrorSource::NoError;
    Q_EMIT errorChanged();
}

// For example, a Sync error followed by a Log success is cleared. A Log error followed by a Sync
// success stays, because neither condition holds.
bool LoggingRegion::successClearsError(ErrorSource raisedBy, ErrorSource success)
{
    if (raisedBy == ErrorSource::NoError)
        return false;
    return success == ErrorSource::Log || raisedBy == ErrorSource::Sync;
}

void LoggingRegion::clearError(ErrorSource afterSuccess)
{
    if (successClearsError(m_errorSource, afterSuccess))
        dismissError();
}

void LoggingRegion::setHasLoggedSegments(bool hasLogged)
{
    if (hasLogged == m_hasLoggedSegments)
        return;
    m_hasLoggedSegments = hasLogged;
    Q_EMIT hasLoggedSegmentsChanged();
}
