// Runs the Qt Quick tests of the calendar and the activity list (tst_*.qml) with the popover's engine set-up.
#include "activities_day.h"
#include "kelvora_ui.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QtQuickTest>

void qml_register_types_Kelvora_Popover();

// Application icons: a plain square stands in for the desktop's icon theme.
class AppIcons final : public QQuickImageProvider
{
public:
    AppIcons() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &, QSize *size, const QSize &requested) override
    {
        QImage image(requested.isValid() ? requested : QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        if (size)
            *size = image.size();
        return image;
    }
};

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        KelvoraUi::prepareEngine(*engine);
        qml_register_types_Kelvora_Popover();
        engine->addImageProvider(QStringLiteral("appicon"), new AppIcons);
        engine->rootContext()->setContextProperty(QStringLiteral("activitiesDay"), &m_day);
    }

private:
    ActivitiesDay m_day;
};

QUICK_TEST_MAIN_WITH_SETUP(popover_views, Setup)

#include "tst_popover_views.moc"
