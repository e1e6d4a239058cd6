// The desktop client. Its start-up lives in the shell so that tests run the same code.
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
