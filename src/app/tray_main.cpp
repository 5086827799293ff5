// Kelvora's tray program: what `kelvora` without a command becomes. It records which application window has the
// person's attention and logs that time to their account.
#include "application.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    return Application::run(argc, argv);
}
