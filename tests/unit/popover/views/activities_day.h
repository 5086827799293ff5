#pragma once
// A recorded day behind the real view model, for the activity list's Qt Quick tests. The clock stands at 15:00 of
// ActivityFixture::kDay, where Browser's "news" is being recorded.
#include "../activity_segments.h"
#include "clock.h"
#include "popover_scene.h"

#include <QMap>

class ActivitiesDay : public QObject
{
    Q_OBJECT
    Q_PROPERTY(LivePopoverViewModel *vm READ vm NOTIFY loaded)

public:
    using QObject::QObject;
    ~ActivitiesDay() override { Clock::reset(); }

    [[nodiscard]] LivePopoverViewModel *vm() const { return m_vm; }

    // A fresh day: nothing ticked, nothing expanded.
    Q_INVOKABLE void load()
    {
        using namespace ActivityFixture;
        using namespace Qt::StringLiterals;
        using T = SegmentType;
        m_vm = nullptr;
        m_scene.reset();
        Clock::setNowMs(at(u"15:00:00"_s));
        m_ids.clear();
        const auto keep = [this](const QString &key, Segment s) {
            m_ids.insert(key, s.id);
            return s;
        };
        const QList<Segment> day{
            keep(u"notes1"_s, seg(u"Editor"_s, u"notes"_s, u"09:05:30"_s, u"09:47:10"_s)),
            keep(u"notes2"_s, seg(u"Editor"_s, u"notes"_s, u"10:00:00"_s, u"10:10:00"_s)),
            keep(u"notes3"_s, seg(u"Editor"_s, u"notes"_s, u"10:20:00"_s, u"10:30:00"_s)),
            keep(u"notesLogged"_s, seg(u"Editor"_s, u"notes"_s, u"08:00:00"_s, u"08:30:00"_s, true)),
            keep(u"untitled"_s, seg(u"Editor"_s, QString(), u"11:00:00"_s, u"11:10:00"_s)),
            keep(u"news"_s, seg(u"Browser"_s, u"news"_s, u"12:40:00"_s, u"12:50:00"_s)),
            keep(u"overnight"_s, seg(u"Inactivity"_s, u"Away from keyboard"_s, u"01:00:00"_s, u"06:00:00"_s, false,
                                     T::inactivity)),
            keep(u"away"_s, seg(u"Inactivity"_s, u"Away from keyboard"_s, u"12:00:00"_s, u"12:30:00"_s, false,
                                T::inactivity)),
            keep(u"mail"_s, seg(u"Mail"_s, u"inbox"_s, u"07:00:00"_s, u"07:30:00"_s, true)),
        };
        m_scene = std::make_unique<TestSupport::PopoverScene>(day, kDay, u"Browser"_s, u"news"_s);
        if (const auto open = m_scene->store.currentOpenSegment())
            m_ids.insert(u"live"_s, open->id);
        m_vm = m_scene->vm.get();
        Q_EMIT loaded();
    }

    // The segments ticked, by their fixture names.
    Q_INVOKABLE QStringList selected() const
    {
        QStringList out;
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (m_vm->selectedSegments().contains(it.value()))
                out << it.key();
        out.sort();
        return out;
    }

    // The calendar's data from the local history (what the view model falls back to without the server).
    Q_INVOKABLE void loadLocalCalendar() { m_vm->loadCalendarDataFromLocal(); }

    // One second of the live clock.
    Q_INVOKABLE void tick()
    {
        Clock::advanceMs(1000);
        m_vm->updateLiveTotals();
    }

Q_SIGNALS:
    void loaded();

private:
    std::unique_ptr<TestSupport::PopoverScene> m_scene;
    LivePopoverViewModel *m_vm = nullptr;
    QMap<QString, QUuid> m_ids;
};
