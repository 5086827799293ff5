// Application icons from fixture XDG folders: the guesses in order, the moon, the generic icon and the cache.
#include "app_icon_provider.h"
#include "desktop_icon_source.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Counts the lookups that reach the desktop's files.
class CountingSource final : public AppIconSource
{
public:
    // Counts every locate call, then forwards it to the wrapped source.
    explicit CountingSource(AppIconSource &inner) : m_inner(inner) {}
    AppIconLocation locate(const QString &appName) override
    {
        ++lookups;
        return m_inner.locate(appName);
    }
    int lookups = 0;

private:
    // Held by reference, so the wrapped source has to outlive this one.
    AppIconSource &m_inner;
};

// The colour that the generic fallback icon is expected to show at its centre, as used by the rows
// that match nothing.
const QColor kGrey(0x8e, 0x8e, 0x93);

} // namespace

Q_DECLARE_METATYPE(QColor)

class TestAppIconProvider : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    QStringList m_running;

    // Creates the parent folders first. A failed open records a test failure and returns from this
    // helper only.
    void write(const QString &relative, const QByteArray &contents)
    {
        const QString path = m_data.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Fills the whole square, so the centre sample reads the fill colour at any size.
    void png(const QString &relative, const QColor &colour, int size = 48)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        QDir().mkpath(QFileInfo(m_data.filePath(relative)).path());
        QVERIFY(image.save(m_data.filePath(relative)));
    }
    static QByteArray entry(const QByteArray &name, const QByteArray &icon, const QByteArray &extra = {})
    {
        // Builds a minimal application entry. The extra keys are appended as raw text, so each one
        // has to end with a newline.
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nIcon=" + icon + "\nExec=true\n" + extra;
    }
    static QColor centre(const QIcon &icon)
    {
        // Samples the middle of a 32×32 rendering. A null image gives an invalid colour, which
        // matches none of the expected colours.
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        return image.isNull() ? QColor() : image.pixelColor(16, 16);
    }

private Q_SLOTS:
    // Each fixture icon is a distinct solid colour, so the sampled centre shows which file a
    // lookup picked. Xylo has a 48 px and a 16 px copy.
    void initTestCase()
    {
        write(QStringLiteral("applications/org.example.Xylo.desktop"), entry("Xylo Editor", "xylo"));
        png(QStringLiteral("icons/hicolor/48x48/apps/xylo.png"), Qt::red);
        png(QStringLiteral("icons/hicolor/16x16/apps/xylo.png"), Qt::red, 16);
        write(QStringLiteral("applications/absolute.desktop"),
              entry("Absolute Tool", m_data.filePath(QStringLiteral("elsewhere/abs.png")).toUtf8()));
        png(QStringLiteral("elsewhere/abs.png"), Qt::green);
        write(QStringLiteral("applications/pix.desktop"), entry("Pixel Paint", "pixpaint.png"));
        png(QStringLiteral("pixmaps/pixpaint.png"), Qt::blue);
        write(QStringLiteral("applications/ghost.desktop"), entry("Ghost Note", "ghost", "StartupWMClass=ghostwin\n"));
        png(QStringLiteral("icons/hicolor/48x48/apps/ghost.png"), Qt::yellow);
        // This entry reuses xylo's icon, so the grey expected for "Secret" shows that hidden
        // entries are skipped.
        write(QStringLiteral("applications/hidden.desktop"), entry("Secret", "xylo", "NoDisplay=true\nHidden=true\n"));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("id's last part") << "xylo" << QColor(Qt::red);
        QTest::addRow("entry name") << "Xylo Editor" << QColor(Qt::red);
        QTest::addRow("absolute icon path") << "Absolute Tool" << QColor(Qt::green);
        // "Paint" is only part of "Pixel Paint". Its icon is named with a ".png" extension and
        // lives under pixmaps rather than in a theme.
        QTest::addRow("loose containment") << "Paint" << QColor(Qt::blue);
        // Found only through the running-window callback, which reports "ghostwin" and matches the
        // entry's StartupWMClass.
        QTest::addRow("running window class") << "ghostwin" << QColor(Qt::yellow);
        QTest::addRow("hidden entry") << "Secret" << kGrey;
        QTest::addRow("nothing") << "No Such Thing" << kGrey;
        QTest::addRow("empty") << "" << kGrey;
    }
    void lookup()
    {
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        // The second argument supplies the window classes that count as running.
        DesktopIconSource source({m_data.path()}, [] { return QStringList{QStringLiteral("ghostwin")}; });
        AppIconProvider provider(source);
        QCOMPARE(centre(provider.icon(name)), colour);
    }

    void moonAndGenericDiffer()
    {
        DesktopIconSource source({m_data.path()});
        AppIconProvider provider(source);
        const QImage moon = provider.icon(QStringLiteral("Inactivity")).pixmap(32, 32).toImage();
        const QImage generic = provider.icon(QStringLiteral("No Such Thing")).pixmap(32, 32).toImage();
        QVERIFY(!moon.isNull() && !generic.isNull());
        QVERIFY(moon != generic);
    }

    void answersAreCachedUntilCleared()
    {
        DesktopIconSource files({m_data.path()});
        CountingSource source(files);
        AppIconProvider provider(source);
        for (int i = 0; i < 3; ++i) {
            (void)provider.icon(QStringLiteral("No Such Thing"));
            (void)provider.icon(QStringLiteral("xylo"));
            (void)provider.icon(QStringLiteral("Inactivity"));
        }
        // 3 rounds of 3 names make 9 calls but only 2 lookups: the first "No Such Thing" and the
        // first "xylo". "Inactivity" never reaches the source.
        QCOMPARE(source.lookups, 2);   // fallbacks are cached too; the moon needs no lookup
        provider.clearCache();
        (void)provider.icon(QStringLiteral("xylo"));
        // Clearing the cache forces exactly one new lookup for "xylo".
        QCOMPARE(source.lookups, 3);
    }

    void imageProviderDecodesTheNameAndHonoursTheSize()
    {
        DesktopIconSource source({m_data.path()});
        AppIconProvider provider(source);
        AppIconImageProvider images(provider);
        QSize size;
        // The percent-encoded id decodes to the entry name. The size out-parameter reports the
        // 24×24 that was requested, and 12,12 is its centre.
        const QPixmap pixmap = images.requestPixmap(QStringLiteral("Xylo%20Editor"), &size, QSize(24, 24));
        QCOMPARE(size, QSize(24, 24));
        QCOMPARE(pixmap.toImage().pixelColor(12, 12), QColor(Qt::red));
        // An empty requested size falls back to 32×32.
        QCOMPARE(images.requestPixmap(QStringLiteral("xylo"), &size, QSize()).size(), QSize(32, 32));
    }

    // What the activity list does: an Image whose source names the application.
    void qmlImageLoadsThroughTheProvider()
    {
        DesktopIconSource source({m_data.path()});
        AppIconProvider provider(source);
        QQmlEngine engine;
        // The engine takes ownership of the image provider. The provider object it wraps is
        // declared before the engine, so it is destroyed after it.
        engine.addImageProvider(QLatin1String(AppIconImageProvider::kName), new AppIconImageProvider(provider));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { source: \"image://appicon/\" + encodeURIComponent(\"Xylo Editor\"); "
                          "sourceSize.width: 20; sourceSize.height: 20 }",
                          QUrl());
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        QTRY_COMPARE(image->property("status").toInt(), 1);   // Image.Ready
        // The image's width follows sourceSize, not the icon file's 48 px.
        QCOMPARE(image->property("implicitWidth").toReal(), 20.0);
    }

    void idCandidates()
    {
        // The candidates in order are: lowercased, lowercased with spaces removed, and lowercased
        // with spaces turned into hyphens.
        QCOMPARE(DesktopIconSource::idCandidates(QStringLiteral("Google Chrome")),
                 QStringList({QStringLiteral("google chrome"), QStringLiteral("googlechrome"),
                              QStringLiteral("google-chrome")}));
    }
};

QTEST_MAIN(TestAppIconProvider)
#include "tst_app_icon_provider.moc"
