#pragma once
// ActivitiesRegion: the displayed day's activities as the list shows them (application, window and segment rows),
// the segments ticked in that list, and whether the list is expanded.
#include "activities_model.h"
#include "segment_hierarchy.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ActivitiesRegion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The popover's view model owns its regions")

    Q_PROPERTY(ActivitiesModel *appGroups READ appGroups CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedSegmentsChanged)
    Q_PROPERTY(bool isActivitiesListVisible READ isActivitiesListVisible WRITE setActivitiesListVisible NOTIFY
                   isActivitiesListVisibleChanged)

public:
    explicit ActivitiesRegion(QObject *parent = nullptr);

    // The rows; their check states are read from selectedSegments().
    [[nodiscard]] ActivitiesModel *appGroups() const { return m_model; }
    // The tree the rows were last built from.
    [[nodiscard]] const QList<AppGroup> &groups() const { return m_groups; }
    // A newly built tree, with each partly logged application's still-pending time.
    void setGroups(QList<AppGroup> groups, const std::optional<QUuid> &openId,
                   const QMap<QString, QString> &alreadyLoggedTimes);
    // Same tree, only app's values moved (the live clock's tick).
    void refreshApp(const QString &app, const std::optional<QUuid> &openId,
                    const QMap<QString, QString> &alreadyLoggedTimes);

    [[nodiscard]] const QSet<QUuid> &selectedSegments() const { return m_selectedSegments; }
    void setSelectedSegments(QSet<QUuid> ids);
    [[nodiscard]] int selectedCount() const { return static_cast<int>(m_selectedSegments.size()); }
    // A row's checkbox: a segment row ticks or unticks its segment (pending ones only); an application or window
    // row ticks all its pending segments, or unticks them when all were ticked.
    void toggleSelection(const QModelIndex &row);

    [[nodiscard]] bool isActivitiesListVisible() const { return m_isActivitiesListVisible; }
    void setActivitiesListVisible(bool visible);

Q_SIGNALS:
    void selectedSegmentsChanged();
    void isActivitiesListVisibleChanged();

private:
    QSet<QUuid> m_selectedSegments;
    QList<AppGroup> m_groups;
    ActivitiesModel *m_model = nullptr;
    bool m_isActivitiesListVisible = false;
};
