/*
 * Runs an external Python interpreter through QProcess, for its output or just to learn whether a
 * module imports. Both uses take the interpreter from system_python() and count only a normal exit
 * with code 0 as success.
 */
#include "support/system_python.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace ka_test {

std::string system_python()
{
    // A variable set to nothing counts as unset.
    const QByteArray chosen = qgetenv("KA_SYSTEM_PYTHON");
    return chosen.isEmpty() ? std::string("/usr/bin/python3") : chosen.toStdString();
}

std::optional<std::string> run_system_python(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    QProcess process;
    process.start(QString::fromStdString(system_python()), list);
    // The wait, in milliseconds, also returns false when the interpreter could not start.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput().toStdString();
}

bool openpyxl_available()
{
    static const bool available = [] {
        QProcess process;
        // Unlike run_system_python(), a failure here only gives false and adds no test failure.
        process.start(QString::fromStdString(system_python()), {"-c", "import openpyxl"});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }();
    return available;
}

} // namespace ka_test
