// The floor a Qt command line cannot go below: a QCoreApplication that prints one line and ends. The command-line
// measurements set `kelvora --version` and `kelvora status` beside it.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", qVersion());
    return 0;
}
