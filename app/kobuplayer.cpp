// kobuplayer: the main program.

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("KOBU");
    return 0;
}
