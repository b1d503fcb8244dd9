// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "EncoderProbe.h"
#include "LibraryLoader.h"
#include "OffscreenTestMain.h"
#include "StandardErrorCapture.h"

namespace {

// Checks that LibraryLoader pairs each load with one release, and each encoder object with one
// destruction. The tests watch from three sides: the text written to standard error, the calls
// noted in the recording library's probe, and whether the library file is still mapped into the
// process. Since the probe lives in the library itself, tests that read it open a RecordingLibrary
// before the loader, which holds a reference of its own. The failure cases use other small
// libraries and files in a scratch directory instead.
bool isResident(const QString& path)
{
    // RTLD_NOLOAD never maps the file; it gives a handle only if the library is already loaded.
    // That handle still counts as a reference, so it is closed again, or the question itself would
    // keep the library in memory.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Keeps the recording library loaded beside the loader under test, so that
// its probe can be read after the loader has let go of it.
class RecordingLibrary {
public:
    explicit RecordingLibrary(const QString& path)
        : handle(dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle)
            probe = reinterpret_cast<ProbeFunction>(dlsym(handle, "tarnexProbe"))();
        *probe = EncoderProbe{};
    }
    ~RecordingLibrary() { release(); }

    // Clearing the handle lets a test release early: the destructor then finds null and does not
    // close a second time.
    void release()
    {
        if (handle)
            dlclose(handle);
        handle = nullptr;
    }

    // Points to an object the library holds, so it may be read only while a reference keeps the
    // library loaded.
    EncoderProbe* probe = nullptr;

private:
    void* handle;
};

} // namespace

class LibraryLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loadReportsEachFailure_data();
    void loadReportsEachFailure();
    void unloadDestroysTheObjectOnceThenFreesTheLibrary();
    void destructorUnloads();
    void emptyLoaderWritesAndCallsNothing();
    void secondLoadReleasesTheFirst();

private:
    QTemporaryDir scratch;
    QString notALibrary;
    QString unusualPath;
};

void LibraryLoaderTest::initTestCase()
{
    QVERIFY(scratch.isValid());
    // The file name is the usual one, so only the content can make this load fail.
    notALibrary = scratch.filePath(QStringLiteral("libtarnex1.so"));
    QFile text(notALibrary);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not an ELF file\n");
    text.close();

    // A directory name far outside any 8-bit code page.
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("bibliothèque Ωμέγα 音")));
    unusualPath = scratch.filePath(QStringLiteral("bibliothèque Ωμέγα 音/libtarnex1.so"));
    QVERIFY(QFile::copy(QStringLiteral(RECORDING_LIBRARY), unusualPath));
}

void LibraryLoaderTest::loadReportsEachFailure_data()
{
    // The diagnostic column is the whole text expected on standard error, line end included; an
    // empty one demands silence.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("diagnostic");

    QTest::newRow("both exports") << QStringLiteral(RECORDING_LIBRARY) << true << "";
    QTest::newRow("path outside 8-bit code pages") << unusualPath << true << "";
    // Here the file itself opens and the failure comes later, so the loader has to close it again
    // for isResident to be false.
    QTest::newRow("destroy missing") << QStringLiteral(ONLY_CREATE_LIBRARY) << false
                                     << "Cannot load symbols: \n";
    QTest::newRow("create throws a standard exception")
        << QStringLiteral(THROWING_LIBRARY) << false
        << "Cannot create the encoder: no sound devices could be listed\n";
    QTest::newRow("create throws something else")
        << QStringLiteral(THROWING_OTHER_LIBRARY) << false
        << "Cannot create the encoder: unknown exception\n";
    QTest::newRow("not a library") << notALibrary << false << "Cannot load library:\n";
    QTest::newRow("missing file") << scratch.filePath(QStringLiteral("absent/libtarnex1.so"))
                                  << false << "Cannot load library:\n";
}

// A failed load leaves nothing behind: no object, and the library file is no
// longer mapped into the process.
void LibraryLoaderTest::loadReportsEachFailure()
{
    QFETCH(QString, path);
    QFETCH(bool, loads);
    QFETCH(QString, diagnostic);

    LibraryLoader loader;
    StandardErrorCapture capture;
    TarnexInterface* encoder = loader.Load(path);
    const std::string written = capture.finish();

    QCOMPARE(encoder != nullptr, loads);
    QCOMPARE(QString::fromStdString(written), diagnostic);
    // One flag serves three checks: a row that loads must give an object, leave the file mapped
    // and report its unloading; a failed row must do none of these.
    QCOMPARE(isResident(path), loads);

    StandardErrorCapture unloading;
    loader.Unload();
    QCOMPARE(QString::fromStdString(unloading.finish()),
             loads ? QStringLiteral("library unloaded\n") : QString());
    QVERIFY(!isResident(path));
}

void LibraryLoaderTest::unloadDestroysTheObjectOnceThenFreesTheLibrary()
{
    // Opening the same file twice gives one library with two references, so this probe also sees
    // the loader's calls. Unload takes the count from 2 to 1, release from 1 to 0.
    RecordingLibrary library(QStringLiteral(RECORDING_LIBRARY));
    QVERIFY(library.probe);
    LibraryLoader loader;
    TarnexInterface* encoder = loader.Load(QStringLiteral(RECORDING_LIBRARY));
    QVERIFY(encoder);
    QCOMPARE(library.probe->created, std::vector<TarnexInterface*>{encoder});

    StandardErrorCapture capture;
    loader.Unload();
    // The repeated call must change nothing: one line, one "destroy" and one destroyed object are
    // expected for both calls together.
    loader.Unload();
    QCOMPARE(capture.finish(), std::string("library unloaded\n"));
    QCOMPARE(library.probe->destroyed, std::vector<TarnexInterface*>{encoder});
    QCOMPARE(library.probe->calls, (std::vector<std::string>{"create", "destroy"}));

    // The loader has given back its reference: ours was the last one.
    library.release();
    QVERIFY(!isResident(QStringLiteral(RECORDING_LIBRARY)));
}

void LibraryLoaderTest::destructorUnloads()
{
    RecordingLibrary library(QStringLiteral(RECORDING_LIBRARY));
    StandardErrorCapture capture;
    TarnexInterface* encoder = nullptr;
    {
        // The constructor given a path loads at once, and the object's address is taken from the
        // probe. The inner scope ends the loader before the capture is read.
        LibraryLoader loader(QStringLiteral(RECORDING_LIBRARY));
        QCOMPARE(library.probe->created.size(), std::size_t(1));
        encoder = library.probe->created.front();
    }
    QCOMPARE(capture.finish(), std::string("library unloaded\n"));
    QCOMPARE(library.probe->destroyed, std::vector<TarnexInterface*>{encoder});
}

void LibraryLoaderTest::emptyLoaderWritesAndCallsNothing()
{
    // Covers both ways out of a loader that never loaded: the explicit Unload and the destructor
    // at the end of the scope.
    StandardErrorCapture capture;
    {
        LibraryLoader loader;
        loader.Unload();
    }
    QCOMPARE(capture.finish(), std::string());
}

void LibraryLoaderTest::secondLoadReleasesTheFirst()
{
    RecordingLibrary library(QStringLiteral(RECORDING_LIBRARY));
    // Declared after library and therefore destroyed before it, so the second object is destroyed
    // while the probe still exists.
    LibraryLoader loader;
    TarnexInterface* first = loader.Load(QStringLiteral(RECORDING_LIBRARY));

    // Started after the first load, so the single line expected below belongs to the release made
    // by the second.
    StandardErrorCapture capture;
    TarnexInterface* second = loader.Load(QStringLiteral(RECORDING_LIBRARY));
    QCOMPARE(capture.finish(), std::string("library unloaded\n"));
    QVERIFY(second);
    QCOMPARE(library.probe->destroyed, std::vector<TarnexInterface*>{first});
    // The order matters: the first object is gone before the second is created.
    QCOMPARE(library.probe->calls, (std::vector<std::string>{"create", "destroy", "create"}));
}

TARNEX_OFFSCREEN_TEST_MAIN(LibraryLoaderTest)
#include "LibraryLoaderTest.moc"
