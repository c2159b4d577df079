// ekobu: shows the report of a fatal exception of the main program.

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
