// Test programs run headless, with every settings file, the program folder and
// the temporary folder below one throw-away folder per process.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    if (!sandbox.isValid()) return 2;
    const QString root = sandbox.path();
    QDir(root).mkpath(QStringLiteral("home"));
    QDir(root).mkpath(QStringLiteral("user-settings"));
    QDir(root).mkpath(QStringLiteral("machine-settings"));
    QDir(root).mkpath(QStringLiteral("tmp"));
    qputenv("MIRL_HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("MIRL_USER_CONFIG_DIR", QFile::encodeName(root + QStringLiteral("/user-settings")));
    qputenv("MIRL_MACHINE_CONFIG_DIR", QFile::encodeName(root + QStringLiteral("/machine-settings")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("MIRL_TEST_SANDBOX", QFile::encodeName(root));

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
