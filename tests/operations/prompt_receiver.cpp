// Stands in for the browser in the end-to-end test of the prompts: opened
// with the page's address, it shows a focused text field and, when Enter is
// pressed, writes the address and the field's text to the file named by
// KA_PROMPT_RECEIVED, then ends.

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString address = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString received = qEnvironmentVariable("KA_PROMPT_RECEIVED");

    QLineEdit field;
    field.setWindowTitle("prompt receiver");
    field.resize(600, 40);
    field.show();
    field.activateWindow();
    field.setFocus();

    QObject::connect(&field, &QLineEdit::returnPressed, [&] {
        QFile out(received + ".part");
        if (out.open(QIODevice::WriteOnly)) {
            out.write((address + "\n" + field.text()).toUtf8());
            out.close();
            QFile::rename(received + ".part", received);
        }
        app.quit();
    });
    // Never outlive a test that went wrong.
    QTimer::singleShot(60000, &app, &QApplication::quit);
    app.exec();
    // xdg-open starts the browser again when it ends with another status,
    // and a leak check at exit (sanitizer builds) would give one.
    std::fflush(stdout);
    std::_Exit(0);
}
