#include "app/program.h"

#include "platform/signalwatch.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before any thread exists, so that every thread inherits the mask.
    SignalWatch::install();
    TProgram program(argc, argv);
    QApplication app(argc, argv);
    const int code = program.Run();
    SignalWatch::close(code);
    return code;
}
