#include "activities_model.h"

#include <algorithm>
#include <type_traits>

namespace ActivitySelection {

State stateOf(const QList<QUuid> &pending, const QSet<QUuid> &selection)
{
    if (pending.isEmpty())
        return State::none;
    qsizetype selected = 0;
    for (const QUuid &id : pending)
        selected += selection.contains(id) ? 1 : 0;
    if (selected == pending.size())
        return State::all;
    return selected > 0 ? State::some : State::none;
}

QSet<QUuid> toggleAll(const QList<QUuid> &pending, QSet<QUuid> selection)
{
    if (stateOf(pending, selection) == State::all) {
        for (const QUuid &id : pending)
            selection.remove(id);
    } else {
        for (const QUuid &id : pending)
            selection.insert(id);
    }
    return selection;
}

} // namespace ActivitySelection

// One row. What a row shows is kept as plain values, so that an update can tell whether anything visible changed;
// texts are formatted only when a view asks.
struct ActivitiesModel::Node
{
    struct Values
    {
        qint64 seconds = 0;
        QList<QUuid> pending;      // application and window rows
        int openCount = 0;
        int syncedCount = 0;
        QString alreadyLogged;     // application rows
        qint64 start = 0;          // segment rows
        qint64 end = 0;
        bool segmentPending = false;
        bool segmentOpen = false;
        bool segmentSynced = false;
        bool live = false;
        friend bool operator==(const Values &, const Values &) = default;
    };

    Kind kind = Kind::App;
    Node *parent = nullptr;
    int row = 0;
    QString key;   // application name, or window group id
    QString title; // window rows
    QUuid id;      // segment rows
    Values values;
    bool expanded = false;
    bool attached = false;   // reachable from the root, so changes are announced
    bool fresh = false;      // values filled while it was built
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

using Node = ActivitiesModel::Node;

void renumber(Node *parent)
{
    for (size_t i = 0; i < parent->children.size(); ++i)
        parent->children[i]->row = static_cast<int>(i);
}

void markAttached(Node *node)
{
    node->attached = true;
    for (auto &child : node->children)
        markAttached(child.get());
}

template <typename Key>
const Key &keyOfNode(const Node &node)
{
    if constexpr (std::is_same_v<Key, QUuid>)
        return node.id;
    else
        return node.key;
}

void collectSegmentStates(const QList<Segment> &segments, Node::Values &v)
{
    for (const Segment &s : segments) {
        if (s.isPending())
            v.pending.append(s.id);
        else if (s.isOpen())
            ++v.openCount;
        if (s.isSynced())
            ++v.syncedCount;
    }
}

qint64 logPickerSeconds(const ProcessGroup &group, const std::optional<QUuid> &openId)
{
    return group.isOvernightAway() ? group.liveTotalSeconds(openId) : group.pendingLiveTotalSeconds(openId);
}

} // namespace

ActivitiesModel::ActivitiesModel(const QSet<QUuid> &selection, QObject *parent)
    : QAbstractItemModel(parent), m_selection(selection), m_root(std::make_unique<Node>())
{
    m_root->attached = true;
    connect(this, &QAbstractItemModel::modelReset, this, [this] { ++m_resets; });
}

ActivitiesModel::~ActivitiesModel() = default;

template <typename Source, typename KeyOf, typename Fill>
void ActivitiesModel::syncChildren(Node *parent, const QList<Source> &sources, KeyOf keyOf, Fill fill)
{
    using Key = std::decay_t<std::invoke_result_t<KeyOf, const Source &>>;
    auto &kids = parent->children;
    const bool notify = parent->attached;
    const QModelIndex parentIndex = notify ? indexOf(parent) : QModelIndex();

    bool sameShape = kids.size() == static_cast<size_t>(sources.size());
    for (qsizetype i = 0; sameShape && i < sources.size(); ++i)
        sameShape = keyOfNode<Key>(*kids[static_cast<size_t>(i)]) == keyOf(sources[i]);

    if (!sameShape) {
        QSet<Key> wanted;
        wanted.reserve(sources.size());
        for (const Source &s : sources)
            wanted.insert(keyOf(s));
        // Rows that went away, in runs from the end.
        for (int i = static_cast<int>(kids.size()) - 1; i >= 0; --i) {
            if (wanted.contains(keyOfNode<Key>(*kids[static_cast<size_t>(i)])))
                continue;
            const int last = i;
            while (i > 0 && !wanted.contains(keyOfNode<Key>(*kids[static_cast<size_t>(i - 1)])))
                --i;
            if (notify)
                beginRemoveRows(parentIndex, i, last);
            kids.erase(kids.begin() + i, kids.begin() + last + 1);
            renumber(parent);
            if (notify)
                endRemoveRows();
        }
        // Then every position in turn: kept, moved up from further down, or new.
        for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
            const Source &source = sources[i];
            const Key key = keyOf(source);
            if (static_cast<size_t>(i) < kids.size() && keyOfNode<Key>(*kids[static_cast<size_t>(i)]) == key)
                continue;
            auto found = std::find_if(kids.begin() + i, kids.end(),
                                      [&](const auto &n) { return keyOfNode<Key>(*n) == key; });
            if (found != kids.end()) {
                const int from = static_cast<int>(found - kids.begin());
                if (notify)
                    beginMoveRows(parentIndex, from, from, parentIndex, i);
                std::unique_ptr<Node> moving = std::move(*found);
                kids.erase(found);
                kids.insert(kids.begin() + i, std::move(moving));
                renumber(parent);
                if (notify)
                    endMoveRows();
                continue;
            }
            auto node = std::make_unique<Node>();
            node->parent = parent;
            if constexpr (std::is_same_v<Key, QUuid>)
                node->id = key;
            else
                node->key = key;
            node->fresh = true;   // built here: its values are filled now, not compared below
            fill(*node, source);
            if (notify)
                beginInsertRows(parentIndex, i, i);
            kids.insert(kids.begin() + i, std::move(node));
            renumber(parent);
            if (notify) {
                markAttached(kids[static_cast<size_t>(i)].get());
                endInsertRows();
            }
        }
    }

    // Values, announced in runs of changed rows.
    int runStart = -1;
    const auto flush = [&](int end) {
        if (runStart >= 0 && notify)
            Q_EMIT dataChanged(index(runStart, 0, parentIndex), index(end, 0, parentIndex));
        runStart = -1;
    };
    for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
        Node &node = *kids[static_cast<size_t>(i)];
        bool changed = false;
        if (node.fresh)
            node.fresh = false;
        else
            changed = fill(node, sources[i]);
        if (changed && runStart < 0)
            runStart = i;
        else if (!changed)
            flush(i - 1);
    }
    flush(static_cast<int>(sources.size()) - 1);
}

void ActivitiesModel::update(const QList<AppGroup> &groups, const std::optional<QUuid> &openId,
                             const QMap<QString, QString> &alreadyLoggedTimes, const QString &onlyApp)
{
    const auto fillSegment = [&](Node &node, const Segment &s) {
        Node::Values v;
        v.seconds = s.liveDurationSeconds(openId);
        v.start = s.startTime;
        v.end = s.endTime;
        v.segmentPending = s.isPending();
        v.segmentOpen = s.isOpen();
        v.segmentSynced = s.isSynced();
        v.live = s.isLiveOpen(openId);
        node.kind = Kind::Segment;
        const bool changed = !(v == node.values);
        node.values = std::move(v);
        return changed;
    };
    const auto fillProcess = [&](Node &node, const ProcessGroup &group) {
        Node::Values v;
        v.seconds = logPickerSeconds(group, openId);
        collectSegmentStates(group.segments, v);
        node.kind = Kind::Process;
        node.title = group.windowTitle;
        const bool changed = !(v == node.values);
        node.values = std::move(v);
        syncChildren(&node, group.segments, [](const Segment &s) { return s.id; }, fillSegment);
        return changed;
    };
    const auto fillApp = [&](Node &node, const AppGroup &group) {
        if (!onlyApp.isEmpty() && !node.fresh && group.appName != onlyApp)
            return false;
        Node::Values v;
        for (const ProcessGroup &process : group.processes) {
            // The inactivity row counts its ghost stretches whole; every other row only what is still pending.
            if (process.isOvernightAway()) {
                if (group.appName == SegmentHierarchy::inactivityAppName())
                    v.seconds += process.liveTotalSeconds(openId);
                else
                    v.seconds += process.pendingLiveTotalSeconds(openId);
                continue;
            }
            v.seconds += process.pendingLiveTotalSeconds(openId);
            collectSegmentStates(process.segments, v);
        }
        v.alreadyLogged = alreadyLoggedTimes.value(group.appName);
        node.kind = Kind::App;
        const bool changed = !(v == node.values);
        node.values = std::move(v);
        syncChildren(&node, group.processes, [](const ProcessGroup &p) { return p.id; }, fillProcess);
        return changed;
    };
    syncChildren(m_root.get(), groups, [](const AppGroup &g) { return g.id; }, fillApp);
}

void ActivitiesModel::selectionChanged()
{
    const auto announce = [this](auto &self, Node *parent) -> void {
        if (parent->children.empty())
            return;
        const QModelIndex parentIndex = indexOf(parent);
        Q_EMIT dataChanged(index(0, 0, parentIndex), index(static_cast<int>(parent->children.size()) - 1, 0, parentIndex),
                           {CheckStateRole});
        for (auto &child : parent->children)
            self(self, child.get());
    };
    announce(announce, m_root.get());
}

QList<QUuid> ActivitiesModel::pendingIds(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    if (node->kind == Kind::Segment)
        return node->values.segmentPending ? QList<QUuid>{node->id} : QList<QUuid>{};
    return node->values.pending;
}

std::optional<QUuid> ActivitiesModel::segmentId(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node || node->kind != Kind::Segment)
        return std::nullopt;
    return node->id;
}

void ActivitiesModel::toggleExpanded(const QModelIndex &index)
{
    if (Node *node = nodeOf(index))
        setData(index, !node->expanded, ExpandedRole);
}

ActivitiesModel::Node *ActivitiesModel::nodeOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node *>(index.internalPointer());
}

QModelIndex ActivitiesModel::indexOf(Node *node) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, 0, node);
}

QModelIndex ActivitiesModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    if (!p || column != 0 || row < 0 || static_cast<size_t>(row) >= p->children.size())
        return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex ActivitiesModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    return node ? indexOf(node->parent) : QModelIndex();
}

int ActivitiesModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    return p ? static_cast<int>(p->children.size()) : 0;
}

int ActivitiesModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ActivitiesModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    const Node::Values &v = node->values;
    const bool segment = node->kind == Kind::Segment;
    switch (role) {
    case KindRole:
        return static_cast<int>(node->kind);
    case Qt::DisplayRole:
    case NameRole:
        if (node->kind == Kind::App)
            return node->key;
        if (node->kind == Kind::Process)
            return node->title.isEmpty() ? QStringLiteral("(No title)") : node->title;
        {
            Segment s;
            s.startTime = v.start;
            s.endTime = v.end;
            return s.formattedTimeRange();
        }
    case DurationTextRole:
        return Segment::formatDuration(v.seconds);
    case PendingCountRole:
        return segment ? (v.segmentPending ? 1 : 0) : static_cast<int>(v.pending.size());
    case OpenCountRole:
        return segment ? (v.segmentOpen ? 1 : 0) : v.openCount;
    case SyncedCountRole:
        return segment ? (v.segmentSynced ? 1 : 0) : v.syncedCount;
    case HasCheckboxRole:
        return segment ? v.segmentPending : !v.pending.isEmpty();
    case CheckStateRole: {
        if (segment)
            return m_selection.contains(node->id) ? Qt::Checked : Qt::Unchecked;
        switch (ActivitySelection::stateOf(v.pending, m_selection)) {
        case ActivitySelection::State::all:
            return Qt::Checked;
        case ActivitySelection::State::some:
            return Qt::PartiallyChecked;
        case ActivitySelection::State::none:
            break;
        }
        return Qt::Unchecked;
    }
    case AllSyncedRole:
        if (segment)
            return v.segmentSynced;
        return v.pending.isEmpty() && v.openCount == 0 && v.syncedCount > 0;
    case ExpandedRole:
        return node->expanded;
    case AlreadyLoggedTextRole:
        return v.alreadyLogged;
    case LiveRole:
        return v.live;
    case SegmentIdRole:
        return segment ? uuidString(node->id) : QString();
    default:
        return {};
    }
}

bool ActivitiesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Node *node = nodeOf(index);
    if (!node || role != ExpandedRole)
        return false;
    if (node->expanded != value.toBool()) {
        node->expanded = value.toBool();
        Q_EMIT dataChanged(index, index, {ExpandedRole});
    }
    return true;
}

Qt::ItemFlags ActivitiesModel::flags(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->kind == Kind::Segment)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QHash<int, QByteArray> ActivitiesModel::roleNames() const
{
    return {
        {Qt::DisplayRole, "display"},
        {KindRole, "kind"},
        {NameRole, "name"},
        {DurationTextRole, "durationText"},
        {PendingCountRole, "pendingCount"},
        {OpenCountRole, "openCount"},
        {SyncedCountRole, "syncedCount"},
        {HasCheckboxRole, "hasCheckbox"},
        {CheckStateRole, "checkState"},
        {AllSyncedRole, "allSynced"},
        {ExpandedRole, "expanded"},
        {AlreadyLoggedTextRole, "alreadyLoggedText"},
        {LiveRole, "live"},
        {SegmentIdRole, "segmentId"},
    };
}
