#include "activities_list_model.h"

#include <algorithm>

ActivitiesListModel::ActivitiesListModel(QObject *parent) : QAbstractListModel(parent) {}

void ActivitiesListModel::setSourceModel(ActivitiesModel *model)
{
    if (model == m_source)
        return;
    if (m_source)
        m_source->disconnect(this);
    beginResetModel();
    m_source = model;
    rebuild();
    endResetModel();
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &ActivitiesListModel::onRowsInserted);
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ActivitiesListModel::onRowsAboutToBeRemoved);
        connect(model, &QAbstractItemModel::rowsMoved, this, &ActivitiesListModel::onRowsMoved);
        connect(model, &QAbstractItemModel::dataChanged, this, &ActivitiesListModel::onDataChanged);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ActivitiesListModel::beginResetModel);
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            rebuild();
            endResetModel();
        });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
            beginResetModel();
            rebuild();
            endResetModel();
        });
        connect(model, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_source = nullptr;
            m_rows.clear();
            changed(0);
            endResetModel();
        });
    }
    Q_EMIT sourceModelChanged();
}

void ActivitiesListModel::rebuild()
{
    m_rows.clear();
    changed(0);
    if (m_source)
        collect({}, 0, m_source->rowCount() - 1, 0, m_rows);
}

void ActivitiesListModel::collect(const QModelIndex &parent, int first, int last, int depth,
                                  QList<Entry> &out) const
{
    for (int r = first; r <= last; ++r) {
        const QModelIndex index = m_source->index(r, 0, parent);
        const bool expanded = index.data(ActivitiesModel::ExpandedRole).toBool();
        out.append({QPersistentModelIndex(index), index.internalPointer(), depth, expanded});
        if (expanded)
            collect(index, 0, m_source->rowCount(index) - 1, depth + 1, out);
    }
}

int ActivitiesListModel::rowOf(const QModelIndex &source) const
{
    if (!source.isValid())
        return -1;
    const void *node = source.internalPointer();
    const auto shownAt = [&](int row) {
        return row >= 0 && row < m_mappedUpTo && m_rows[qsizetype(row)].node == node;
    };
    if (const int row = m_rowOf.value(node, -1); shownAt(row))
        return row;
    const int size = int(m_rows.size());
    if (m_mappedUpTo >= size)
        return -1;
    for (int r = m_mappedUpTo; r < size; ++r)
        m_rowOf.insert(m_rows[qsizetype(r)].node, r);
    m_mappedUpTo = size;
    const int row = m_rowOf.value(node, -1);
    return shownAt(row) ? row : -1;
}

bool ActivitiesListModel::showsChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return true;
    const int row = rowOf(parent);
    return row >= 0 && m_rows[qsizetype(row)].expanded;
}

int ActivitiesListModel::subtreeEnd(int row) const
{
    const int depth = m_rows[qsizetype(row)].depth;
    int end = row + 1;
    while (end < int(m_rows.size()) && m_rows[qsizetype(end)].depth > depth)
        ++end;
    return end;
}

void ActivitiesListModel::insertEntries(int at, QList<Entry> entries)
{
    if (entries.isEmpty())
        return;
    beginInsertRows({}, at, at + int(entries.size()) - 1);
    m_rows.insert(at, entries.size(), Entry());
    std::move(entries.begin(), entries.end(), m_rows.begin() + at);
    changed(at);
    endInsertRows();
}

void ActivitiesListModel::removeEntries(int from, int to)
{
    if (to <= from)
        return;
    beginRemoveRows({}, from, to - 1);
    m_rows.remove(from, to - from);
    changed(from);
    endRemoveRows();
}

void ActivitiesListModel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (!showsChildren(parent))
        return;
    const int parentRow = rowOf(parent);
    int at = parentRow + 1;   // 0 under the root
    if (first > 0)
        at = subtreeEnd(rowOf(m_source->index(first - 1, 0, parent)));
    QList<Entry> entries;
    collect(parent, first, last, parentRow < 0 ? 0 : m_rows[qsizetype(parentRow)].depth + 1, entries);
    insertEntries(at, std::move(entries));
}

void ActivitiesListModel::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (!showsChildren(parent))
        return;
    removeEntries(rowOf(m_source->index(first, 0, parent)), subtreeEnd(rowOf(m_source->index(last, 0, parent))));
}

void ActivitiesListModel::onRowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                                      int row)
{
    const int count = end - start + 1;
    const int newFirst = (parent == destination && row > start) ? row - count : row;
    const bool wasShown = showsChildren(parent);
    const bool isShown = showsChildren(destination);
    if (!wasShown) {
        if (isShown)
            onRowsInserted(destination, newFirst, newFirst + count - 1);
        return;
    }
    // The list still has the old order: the moved rows and their shown descendants are one block.
    const int from = rowOf(m_source->index(newFirst, 0, destination));
    const int to = subtreeEnd(rowOf(m_source->index(newFirst + count - 1, 0, destination)));
    if (!isShown) {
        removeEntries(from, to);
        return;
    }
    // The block goes before the row that now follows it, or to the end of its new parent's rows.
    const QModelIndex next = m_source->index(newFirst + count, 0, destination);
    const int destinationRow = rowOf(destination);
    const int before = next.isValid() ? rowOf(next)
                                      : (destinationRow < 0 ? int(m_rows.size()) : subtreeEnd(destinationRow));
    const int depthShift = (destinationRow < 0 ? 0 : m_rows[qsizetype(destinationRow)].depth + 1) -
                           m_rows[qsizetype(from)].depth;
    for (int r = from; r < to; ++r)
        m_rows[qsizetype(r)].depth += depthShift;
    if (!beginMoveRows({}, from, to - 1, {}, before))
        return;   // already in place
    if (before < from)
        std::rotate(m_rows.begin() + before, m_rows.begin() + from, m_rows.begin() + to);
    else
        std::rotate(m_rows.begin() + from, m_rows.begin() + to, m_rows.begin() + before);
    changed(std::min(from, before));
    endMoveRows();
}

void ActivitiesListModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                        const QList<int> &roles)
{
    const QModelIndex parent = topLeft.parent();
    if (!showsChildren(parent))
        return;
    const int first = topLeft.row();
    const int last = bottomRight.row();
    if (roles.isEmpty() || roles.contains(ActivitiesModel::ExpandedRole)) {
        // From the bottom up, so that the rows above keep their places while children come and go.
        for (int r = last; r >= first; --r) {
            const QModelIndex index = m_source->index(r, 0, parent);
            const int row = rowOf(index);
            Entry &entry = m_rows[qsizetype(row)];
            const bool expanded = index.data(ActivitiesModel::ExpandedRole).toBool();
            if (expanded == entry.expanded)
                continue;
            entry.expanded = expanded;
            if (expanded) {
                QList<Entry> children;
                collect(index, 0, m_source->rowCount(index) - 1, entry.depth + 1, children);
                insertEntries(row + 1, std::move(children));
            } else {
                removeEntries(row + 1, subtreeEnd(row));
            }
        }
    }
    // Announced in runs of adjacent list rows.
    int runStart = -1;
    int runEnd = -1;
    const auto flush = [&] {
        if (runStart >= 0)
            Q_EMIT dataChanged(index(runStart), index(runEnd), roles);
    };
    for (int r = first; r <= last; ++r) {
        const int row = rowOf(m_source->index(r, 0, parent));
        if (row == runEnd + 1 && runStart >= 0) {
            runEnd = row;
            continue;
        }
        flush();
        runStart = runEnd = row;
    }
    flush();
}

QModelIndex ActivitiesListModel::sourceIndex(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return m_rows[qsizetype(row)].index;
}

void ActivitiesListModel::toggleExpanded(int row)
{
    if (m_source)
        m_source->toggleExpanded(sourceIndex(row));
}

int ActivitiesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ActivitiesListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_rows[qsizetype(index.row())];
    if (role == DepthRole)
        return entry.depth;
    return entry.index.data(role);
}

QHash<int, QByteArray> ActivitiesListModel::roleNames() const
{
    // The same with or without a tree: a view reads the names once, possibly before the tree is set.
    static const QHash<int, QByteArray> names = [] {
        const QSet<QUuid> none;
        QHash<int, QByteArray> n = ActivitiesModel(none).roleNames();
        n.insert(DepthRole, "depth");
        return n;
    }();
    return names;
}
