#pragma once
// Finds the installed application behind a recorded application name and where its icon lives.
#include <QObject>
#include <QString>
#include <QStringList>

struct AppIconLocation
{
    QString themeName;   // Icon= as a theme name ("" for an absolute path)
    QStringList files;   // icon files found for it (hicolor sizes, pixmaps, or the absolute path)
    [[nodiscard]] bool isEmpty() const { return themeName.isEmpty() && files.isEmpty(); }
};

class AppIconSource
{
public:
    virtual ~AppIconSource() = default;
    // Empty when no installed or running application answers to the name.
    [[nodiscard]] virtual AppIconLocation locate(const QString &appName) = 0;
};
