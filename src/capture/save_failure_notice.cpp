#include "save_failure_notice.h"

#include "notifier.h"
#include "segment_store.h"

SaveFailureNotice::SaveFailureNotice(SegmentStore &store, Notifier &notifier, QObject *parent) : QObject(parent)
{
    // saveErrorChanged fires only at the start and the end of an episode.
    connect(&store, &SegmentStore::saveErrorChanged, this, [&store, &notifier] {
        if (!store.saveError().isEmpty())
            notifier.notify(QStringLiteral("Kelvora"), store.saveErrorNotice());
    });
}
