#pragma once
// The recorded activities as a tree for the popover's list: application rows, window rows under them, segment rows
// under those. The view model hands it each rebuilt application tree; the model changes only what differs, so a
// tick that only moves durations emits dataChanged, and rows are inserted, removed or moved only where the tree's
// shape changed. Check states are read from the view model's selection at the time a view asks.
#include "segment_hierarchy.h"

#include <QAbstractItemModel>
#include <QMap>
#include <QSet>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

// The tri-state selection of a row: P are the row's pending ids (closed, not logged), S the selection.
namespace ActivitySelection {
enum class State { none, some, all };
[[nodiscard]] State stateOf(const QList<QUuid> &pending, const QSet<QUuid> &selection);
// All selected: every pending id leaves the selection; otherwise every pending id joins it. Open and logged
// segments are never in P, so a row checkbox never selects them.
[[nodiscard]] QSet<QUuid> toggleAll(const QList<QUuid> &pending, QSet<QUuid> selection);
} // namespace ActivitySelection

class ActivitiesModel : public QAbstractItemModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The popover's view model owns the activities")

public:
    enum class Kind { App, Process, Segment };
    Q_ENUM(Kind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        NameRole,            // application name; window title or "(No title)"; "HH:mm → HH:mm"
        DurationTextRole,    // the row's duration ("1h 2m 3s")
        PendingCountRole,
        OpenCountRole,
        SyncedCountRole,
        HasCheckboxRole,     // the row has pending segments
        CheckStateRole,      // Qt::Unchecked, Qt::PartiallyChecked or Qt::Checked
        AllSyncedRole,       // logged tint: nothing pending or open, something logged
        ExpandedRole,        // writable
        AlreadyLoggedTextRole,   // application rows partly logged: the still-pending time ("12m")
        LiveRole,            // segment rows: the segment being recorded
        SegmentIdRole,       // segment rows: the id text
    };
    Q_ENUM(Role)

    explicit ActivitiesModel(const QSet<QUuid> &selection, QObject *parent = nullptr);
    ~ActivitiesModel() override;

    // Brings the rows in line with a newly built tree. onlyApp: the caller knows only that application's values
    // can have changed (the tree's shape is the same); the other rows are not looked at.
    void update(const QList<AppGroup> &groups, const std::optional<QUuid> &currentOpenId,
                const QMap<QString, QString> &alreadyLoggedTimes, const QString &onlyApp = {});
    // The selection changed: every row's check state is asked again.
    void selectionChanged();

    // The pending ids a row's checkbox acts on (an application row skips its overnight-away window).
    [[nodiscard]] QList<QUuid> pendingIds(const QModelIndex &index) const;
    [[nodiscard]] std::optional<QUuid> segmentId(const QModelIndex &index) const;
    Q_INVOKABLE void toggleExpanded(const QModelIndex &index);

    // Bookkeeping for tests and the benchmark.
    [[nodiscard]] int resetCount() const { return m_resets; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Node;

private:
    [[nodiscard]] Node *nodeOf(const QModelIndex &index) const;
    [[nodiscard]] QModelIndex indexOf(Node *node) const;
    template <typename Source, typename KeyOf, typename Fill>
    void syncChildren(Node *parent, const QList<Source> &sources, KeyOf keyOf, Fill fill);

    const QSet<QUuid> &m_selection;
    std::unique_ptr<Node> m_root;
    int m_resets = 0;
};
