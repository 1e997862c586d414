// Fixture for the Windows build check: a file that uses Qt, with a Windows branch that calls a
// function nobody declares; checked against the Qt headers, it must fail on that call alone.
#include <QString>

QString user_name() {
#ifdef _WIN32
    return QString::fromWCharArray(undeclared_function());
#else
    return {};
#endif
}
