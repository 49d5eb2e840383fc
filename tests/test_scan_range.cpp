/*
 * Checks the rules for a manually entered scan range and the way a saved range is written to and
 * read back from user settings. Qt Test runs initTestCase first, then the other private slots,
 * with each function ending in _data supplying rows to the test of the same name. The range tests
 * call their functions directly. Most settings tests go through a real file under a temporary
 * directory, so initTestCase must redirect the settings location before a store is created. Tests
 * that share that file delete it or overwrite it to stay independent.
 */
#include "fakes/fake_sources.h"
#include "scan/scan_range.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace trellion;
using namespace trellion::scan;

class TestScanRange final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Settings of this test live in a directory of its own, never the user's.
        QVERIFY(m_config.isValid());
        // Takes effect for stores created afterwards, and settingsPath() relies on the same
        // directory. If the check above fails, Qt Test skips the remaining tests, so none of them
        // reaches the real settings.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void manualRangeRules_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("refusal");
        // Both ends are inclusive, so equal addresses form a valid range of one.
        QTest::newRow("single address") << "192.168.1.10"
                                        << "192.168.1.10" << int(RangeRefusal::None);
        QTest::newRow("whole /24") << "192.168.1.0"
                                   << "192.168.1.255" << int(RangeRefusal::None);
        QTest::newRow("end below start") << "192.168.1.10"
                                         << "192.168.1.9" << int(RangeRefusal::EndBelowStart);
        // These ends are numerically in order but differ in the third octet, so only the /24 rule
        // can refuse them.
        QTest::newRow("two /24s") << "192.168.1.0"
                                  << "192.168.2.0" << int(RangeRefusal::NotOneSlash24);
        QTest::newRow("zero start") << "0.0.0.0"
                                    << "192.168.1.9" << int(RangeRefusal::ZeroAddress);
        QTest::newRow("zero end") << "192.168.1.9"
                                  << "0.0.0.0" << int(RangeRefusal::ZeroAddress);
        // The zero check comes first, before the /24 and order checks.
        QTest::newRow("zero beats /24") << "0.0.0.0"
                                        << "10.0.0.1" << int(RangeRefusal::ZeroAddress);
        // The /24 check comes before the order check.
        QTest::newRow("/24 beats order") << "192.168.2.5"
                                         << "192.168.1.9" << int(RangeRefusal::NotOneSlash24);
    }
    void manualRangeRules()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, refusal);
        // The enum is compared as int to match the column type, which also lets a failure print
        // both numbers.
        QCOMPARE(int(checkManualRange(ipv4FromText(start.toStdString()),
                                      ipv4FromText(end.toStdString()))),
                 refusal);
    }

    void refusalMessagesAreExact()
    {
        QCOMPARE(QString::fromUtf8(refusalMessage(RangeRefusal::ZeroAddress)),
                 QStringLiteral("Specify valid IP address range for scanning operation"));
        // The comparison covers every character, including the blank line and the four trailing
        // spaces.
        QCOMPARE(
            QString::fromUtf8(refusalMessage(RangeRefusal::NotOneSlash24)),
            QStringLiteral("Invalid IP address range is specified. You can scan only 256 Hosts "
                           "(*.*.*.0/24) at a time.\n\nExample of valid address range, "
                           "192.168.1.0-192.168.1.255    "));
        QCOMPARE(QString::fromUtf8(refusalMessage(RangeRefusal::EndBelowStart)),
                 QStringLiteral("'End Host Address' must be greater than 'Start Host Address'"));
    }

    void endFollowsStart_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("newEnd");
        QTest::newRow("last octet only") << "192.168.1.7"
                                         << "192.168.1.255"
                                         << "";
        QTest::newRow("third octet") << "192.168.2.7"
                                     << "192.168.1.255"
                                     << "192.168.2.7";
        QTest::newRow("first octet") << "10.0.0.5"
                                     << "192.168.1.255"
                                     << "10.0.0.5";
    }
    void endFollowsStart()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, newEnd);
        const auto result =
            endAfterStartChange(ipv4FromText(start.toStdString()), ipv4FromText(end.toStdString()));
        QCOMPARE(result.has_value(), !newEnd.isEmpty());
        if (result) {
            QCOMPARE(QString::fromStdString(ipv4ToText(*result)), newEnd);
        }
    }

    void roundTripThroughUserSettings()
    {
        // Starts from no file, whatever ran before; the result is ignored because the file may not
        // exist.
        QFile::remove(settingsPath());
        {
            // The inner scope destroys this store before the file is checked, so the second store
            // has to get its values from disk.
            auto store = platform::makeUserSettingsStore();
            const SavedRange empty = loadSavedRange(*store);
            QVERIFY(!empty.automatic && !empty.startText && !empty.endText);
            saveRange(*store, false, "10.0.0.1", "10.0.0.50");
        }
        QVERIFY(QFile::exists(settingsPath()));
        auto store = platform::makeUserSettingsStore();
        const SavedRange saved = loadSavedRange(*store);
        // Compares with an engaged optional: a stored false must stay distinct from a setting that
        // was never saved.
        QCOMPARE(saved.automatic, std::optional(false));
        QCOMPARE(saved.startText.value_or(""), std::string("10.0.0.1"));
        QCOMPARE(saved.endText.value_or(""), std::string("10.0.0.50"));
    }

    void garbageSettingsReadAsNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        static const char noise[] = "\x01\x02\xff\xfe[[[\n=\n\x00\x00";
        // The explicit length keeps the embedded zero bytes, which a plain C string conversion
        // would stop at; subtracting 1 drops only the terminator.
        QTest::newRow("binary noise") << QByteArray(noise, sizeof noise - 1);
        QTest::newRow("wrong types")
            << QByteArray("[General]\nStartHostAddress=@Variant(\\0\\0\\0\\x7f)\n");
    }
    void garbageSettingsReadAsNothing()
    {
        QFETCH(QByteArray, content);
        // QFile::open creates a file but not its parent directories.
        QDir().mkpath(QFileInfo(settingsPath()).path());
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        auto store = platform::makeUserSettingsStore();
        const SavedRange saved = loadSavedRange(*store);
        QVERIFY(!saved.automatic && !saved.startText);
        QFile::remove(settingsPath());
    }

    void automaticOnlyForTheNumberOne_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("7") << QByteArray("7") << false;
        QTest::newRow("-1") << QByteArray("-1") << false;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("1.0") << QByteArray("1.0") << false;
        QTest::newRow("yes please") << QByteArray("yes please") << false;
        // 4294967297 cut to 32 bits would become 1, so this row catches a narrowing conversion
        // made before the comparison.
        QTest::newRow("2^32 + 1") << QByteArray("4294967297") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void automaticOnlyForTheNumberOne()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, automatic);
        writeSettingsFile("[General]\nAutomatic=" + value + "\n");
        auto store = platform::makeUserSettingsStore();
        // The key is present in each row, so even an unusable value must give false rather than an
        // unset optional.
        QCOMPARE(loadSavedRange(*store).automatic, std::optional(automatic));
        QFile::remove(settingsPath());
    }

    void emptyTextsAreNotApplied()
    {
        testing::MemorySettingsStore store;
        // An in-memory store hands over the raw values without any file parsing. The number 7 must
        // read as false, and the 1500-character end text must be cut to 999 characters.
        store.numbers["Automatic"] = 7;
        store.texts["StartHostAddress"] = "";
        store.texts["EndHostAddress"] = std::string(1500, '1');
        const SavedRange saved = loadSavedRange(store);
        QCOMPARE(saved.automatic, std::optional(false));
        QVERIFY(!saved.startText);
        QCOMPARE(saved.endText->size(), std::size_t(999));
    }

private:
    // Replaces the whole settings file. A failed check returns from this helper only, so the
    // calling test carries on, already marked as failed.
    void writeSettingsFile(const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(settingsPath()).path());
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        QVERIFY(file.flush());
        // QSettings keeps a parsed file while its size and time stamp are unchanged; two
        // one-byte values written within one clock tick would otherwise read as the first.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(++m_writes),
                                 QFileDevice::FileModificationTime));
    }
    // Must name the same file the user settings store opens, or the tests would prepare one file
    // and load another.
    QString settingsPath() const
    {
        return m_config.path() + QStringLiteral("/Corvalis/Trellion.conf");
    }

    // Deletes the directory when the test object is destroyed, so it outlives every test function.
    QTemporaryDir m_config;
    // Seconds added to the next time stamp: the first write is dated one second ahead, the second
    // two, so quick successive writes still differ.
    int m_writes = 0;
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestScanRange)
#include "test_scan_range.moc"
