#include "activities_region.h"

ActivitiesRegion::ActivitiesRegion(QObject *parent)
    : QObject(parent), m_model(new ActivitiesModel(m_selectedSegments, this))
{
}

void ActivitiesRegion::setGroups(QList<AppGroup> groups, const std::optional<QUuid> &openId,
                                 const QMap<QString, QString> &alreadyLoggedTimes)
{
    m_groups = std::move(groups);
    m_model->update(m_groups, openId, alreadyLoggedTimes);
}

void ActivitiesRegion::refreshApp(const QString &app, const std::optional<QUuid> &openId,
                                  const QMap<QString, QString> &alreadyLoggedTimes)
{
    m_model->update(m_groups, openId, alreadyLoggedTimes, app);
}

void ActivitiesRegion::setSelectedSegments(QSet<QUuid> ids)
{
    if (ids == m_selectedSegments)
        return;
    m_selectedSegments = std::move(ids);
    m_model->selectionChanged();
    Q_EMIT selectedSegmentsChanged();
}

void ActivitiesRegion::toggleSelection(const QModelIndex &row)
{
    if (const auto id = m_model->segmentId(row)) {
        if (m_model->pendingIds(row).isEmpty())
            return;   // only pending segments have a checkbox
        QSet<QUuid> next = m_selectedSegments;
        if (!next.remove(*id))
            next.insert(*id);
        setSelectedSegments(std::move(next));
        return;
    }
    setSelectedSegments(ActivitySelection::toggleAll(m_model->pendingIds(row), m_selectedSegments));
}

void ActivitiesRegion::setActivitiesListVisible(bool visible)
{
    if (visible == m_isActivitiesListVisible)
        return;
    m_isActivitiesListVisible = visible;
    Q_EMIT isActivitiesListVisibleChanged();
}
