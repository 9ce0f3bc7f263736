#include "app/program.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    TProgram program(argc, argv);
    QApplication app(argc, argv);
    return program.Run();
}
