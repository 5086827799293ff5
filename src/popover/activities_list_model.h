#pragma once
// The activities tree as one flat list for a ListView: every application row, and under each expanded row its
// children, depth first. Expansion is the tree's own (ActivitiesModel::ExpandedRole), so it survives the tree's
// updates. The tree's changes pass through as the smallest list changes: values as dataChanged, new, removed and
// moved rows as inserts, removals and moves of the rows (and their shown descendants) they concern, so a view keeps
// its delegates.
#include "activities_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QtQml/qqmlregistration.h>
#include <QList>

class ActivitiesListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ActivitiesModel *sourceModel READ sourceModel WRITE setSourceModel NOTIFY sourceModelChanged)

public:
    enum Role { DepthRole = ActivitiesModel::SegmentIdRole + 1 };

    explicit ActivitiesListModel(QObject *parent = nullptr);

    [[nodiscard]] ActivitiesModel *sourceModel() const { return m_source; }
    void setSourceModel(ActivitiesModel *model);

    // The tree's row behind a list row (what the view model's selection acts on).
    Q_INVOKABLE QModelIndex sourceIndex(int row) const;
    Q_INVOKABLE void toggleExpanded(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceModelChanged();

private:
    struct Entry
    {
        QPersistentModelIndex index;
        const void *node = nullptr;   // the tree's row, stable for its life
        int depth = 0;
        bool expanded = false;        // as shown: its children follow it
    };

    void rebuild();
    // Shown rows for the tree's rows first..last under parent and their shown descendants, in list order.
    void collect(const QModelIndex &parent, int first, int last, int depth, QList<Entry> &out) const;
    // List row of a tree row, -1 when not shown.
    [[nodiscard]] int rowOf(const QModelIndex &source) const;
    // Whether the children of a tree row (the root when invalid) are shown.
    [[nodiscard]] bool showsChildren(const QModelIndex &parent) const;
    // One past the last shown descendant of a list row.
    [[nodiscard]] int subtreeEnd(int row) const;
    void insertEntries(int at, QList<Entry> entries);
    void removeEntries(int from, int to);
    void changed(int from) const { m_mappedUpTo = std::min(m_mappedUpTo, from); }

    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int row);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    ActivitiesModel *m_source = nullptr;
    QList<Entry> m_rows;
    // Tree row → list row, correct for list rows below m_mappedUpTo; the rest is filled in when asked.
    mutable QHash<const void *, int> m_rowOf;
    mutable int m_mappedUpTo = 0;
};
