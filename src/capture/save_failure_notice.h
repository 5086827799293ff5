#pragma once
// Tells the person, once per episode, when the history cannot be saved: a desktop notification at the first failed
// write ("Kelvora can't save your history: …"). The store keeps the state (saveError) and the log lines; nothing
// more is shown until saving has worked again and fails anew.
#include <QObject>

class Notifier;
class SegmentStore;

class SaveFailureNotice : public QObject
{
    Q_OBJECT
public:
    SaveFailureNotice(SegmentStore &store, Notifier &notifier, QObject *parent = nullptr);
};
