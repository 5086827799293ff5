#pragma once
// The checklist's artwork behind its content: an SVG drawn at a fixed size, centred on the item and cut to the
// item's rounded shape. Painted on the CPU, so it looks the same with or without a GPU.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class SetupChecklistBackground : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source MEMBER m_source NOTIFY changed)          // a resource path (":/…")
    Q_PROPERTY(QSizeF artworkSize MEMBER m_artworkSize NOTIFY changed) // the artwork's drawn size
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)

public:
    explicit SetupChecklistBackground(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QString m_source;
    QSizeF m_artworkSize;
    qreal m_radius = 0;
};
