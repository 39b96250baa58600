/*
 * Tests the connector host, which looks for plug-in libraries in a list of folders, loads them,
 * and makes objects by class name. SetUp puts a file that only looks like a library in a fresh
 * folder and sets MIRL_CONNECTOR_PATH to that folder followed by the folder of test plug-ins.
 * TearDown clears the variable again. Every test works through ConnectorHost::global(), and
 * failure() turns a thrown MirlError into its number and description, so that error codes can be
 * compared.
 */
#include "platform/connectors/ConnectorHost.h"
#include "platform/connectors/ConnectorClasses.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace mirl;
using connectors::ConnectorHost;

namespace {

class ConnectorHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A file that only looks like a plug-in sits in the first folder.
        junk_ = test::freshDir(QStringLiteral("junk"));
        // The file holds text, not a library, so loading it fails; the tests still find their
        // classes in the plug-in folder listed after it.
        QFile f(junk_ + QStringLiteral("/libjunk.so"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
        f.close();
        // Folders in the variable are separated by colons: the junk folder first, then the folder
        // of built test plug-ins.
        qputenv("MIRL_CONNECTOR_PATH",
                QFile::encodeName(junk_ + QLatin1Char(':') + QStringLiteral(MIRL_TEST_PLUGINS)));
    }
    void TearDown() override { qunsetenv("MIRL_CONNECTOR_PATH"); }

    // The number and text of the error creating `name` gives; 0 when none.
    static std::pair<long, QString> failure(const std::function<void()>& f) {
        // Only MirlError is caught here; any other exception leaves the test.
        try {
            f();
        } catch (const MirlError& e) {
            return {e.number(), e.description()};
        }
        return {0, {}};
    }

    QString junk_;
};

TEST_F(ConnectorHostTest, FoldersAreThePathThenTheInstallationThenBesideTheProgram) {
    // The same folder is given twice, once with a trailing slash; the expected list has it once,
    // followed by the home and program connector folders.
    qputenv("MIRL_CONNECTOR_PATH",
            QFile::encodeName(junk_ + QStringLiteral(":") + junk_ + QStringLiteral("/")));
    const QStringList folders = ConnectorHost::global().searchFolders();
    const QStringList expected = {junk_, test::homeDir() + QStringLiteral("/connectors"),
                                  QCoreApplication::applicationDirPath() + QStringLiteral("/connectors")};
    EXPECT_EQ(folders, expected);
}

TEST_F(ConnectorHostTest, ClassesMatchWithoutCaseAndTheLibraryStartsOnceAndStaysLoaded) {
    ConnectorHost& host = ConnectorHost::global();
    // The three names differ only in case and must reach the same class; the first object is
    // released before the third is made.
    std::unique_ptr<QObject> first = host.CreateObject(QStringLiteral("mirl.COUNTER"));
    std::unique_ptr<QObject> second = host.CreateObject(QStringLiteral("Mirl.Counter"));
    first.reset();
    std::unique_ptr<QObject> third = host.CreateObject(QStringLiteral("MIRL.counter"));
    EXPECT_EQ(second->property("startups").toInt(), 1);
    EXPECT_EQ(third->property("startups").toInt(), 1);
    // One library state behind every object, before and after one is released.
    EXPECT_EQ(third->property("made").toInt(), second->property("made").toInt() + 1);
    // All three objects came from one loaded file.
    ASSERT_EQ(host.loadedFiles().size(), 1);
    EXPECT_TRUE(host.loadedFiles().first().endsWith(QLatin1String("test_connector.so")));
}

TEST_F(ConnectorHostTest, WhatCannotBeCreatedGivesItsNumber) {
    ConnectorHost& host = ConnectorHost::global();
    const struct {
        const char* className;
        long number;
        const char* text;
    } cases[] = {
        {"Nobody.Knows", 429, "no installed connector provides this class"},
        {"", 429, "no class name was given"},
        {"Mirl.Refused", 429, "refused to make an object"},
        {"Mirl.Broken", 429, "could not be loaded"},
    };
    // The log is captured so the failure can be checked for the folder it searched.
    test::LogCapture log;
    for (const auto& c : cases) {
        const auto [number, text] = failure([&] { host.CreateObject(QLatin1String(c.className)); });
        EXPECT_EQ(number, c.number) << c.className;
        EXPECT_TRUE(text.contains(QLatin1String(c.text))) << c.className << ": " << text.toStdString();
    }
    // The windows only say a client is missing; the log says where it was looked for.
    EXPECT_NE(log.lineWith({QStringLiteral("Nobody.Knows"), host.searchFolders().value(0)}), QString())
        << log.lines().join(QLatin1Char('\n')).toStdString();
    // An object without the interface asked for.
    const auto [number, text] =
        failure([&] { host.create<connectors::SPClass>(QStringLiteral("Mirl.Plain")); });
    // 438 means the object was made but lacks the interface asked for, unlike 429, where nothing
    // was made.
    EXPECT_EQ(number, 438);
    EXPECT_TRUE(text.contains(QLatin1String("doesn't support this property or method")))
        << text.toStdString();
    // The broken library is tried again on the next request, and fails again.
    EXPECT_EQ(failure([&] { host.CreateObject(QStringLiteral("mirl.broken")); }).first, 429);
}

TEST_F(ConnectorHostTest, AClassMadeInTheProcessComesFirstUntilItIsRemoved) {
    ConnectorHost& host = ConnectorHost::global();
    int made = 0;
    // The factory is registered under a name that no plug-in provides, and the lookup finds it
    // under a different case.
    host.setClassFactory(QStringLiteral("Nobody.Knows"), [&made] {
        ++made;
        return new QObject;
    });
    EXPECT_TRUE(host.CreateObject(QStringLiteral("NOBODY.KNOWS")));
    EXPECT_EQ(made, 1);
    // An empty factory removes the class, so the name falls back to the folder search and fails
    // again with 429.
    host.setClassFactory(QStringLiteral("nobody.knows"), {});
    EXPECT_EQ(failure([&] { host.CreateObject(QStringLiteral("Nobody.Knows")); }).first, 429);
}

} // namespace
