// kobubi-32: the windowless burn-in program. It draws through the offscreen platform, so it needs
// no display.

#include <QGuiApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    return 0;
}
