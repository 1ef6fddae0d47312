#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::puts("Usage: corvane-cli [--data-dir DIR] COMMAND ...");
    return 0;
}
