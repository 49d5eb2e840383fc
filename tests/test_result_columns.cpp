// What the settings remember of the list's optional columns: the columns chosen, whatever the
// file holds besides.
#include "fakes/fake_sources.h"
#include "results/result_columns.h"

#include <QTest>

using namespace trellion;
using results::ColumnKind;

class TestResultColumns final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shownColumnsFromTheSettings_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("loaded"); // as written back
        QTest::newRow("nothing chosen") << "" << true << "";
        QTest::newRow("in the list's order") << "status,vendor" << true << "vendor,status";
        QTest::newRow("all four") << "vendor,label,firstSeen,status" << true
                                  << "vendor,label,firstSeen,status";
        // Here the empty name, the unknown "colour", the second "label" and "Vendor", whose
        // capital does not match, fall away, leaving "label,firstSeen".
        QTest::newRow("unknown and repeated names are dropped")
            << "label,,colour,label,Vendor,firstSeen" << true << "label,firstSeen";
        QTest::newRow("unreadable settings choose nothing") << "vendor" << false << "";
    }
    void shownColumnsFromTheSettings()
    {
        QFETCH(QString, saved);
        QFETCH(bool, readable);
        QFETCH(QString, loaded);
        testing::MemorySettingsStore store;
        store.texts["ShownColumns"] = saved.toStdString();
        store.readable = readable;
        const std::vector<ColumnKind> shown = results::loadShownColumns(store);
        // Saving what was loaded makes the accepted columns visible as text: "status,vendor" comes
        // back as "vendor,status". In the unreadable case the saved "vendor" is replaced by an
        // empty text.
        results::saveShownColumns(store, shown);
        QCOMPARE(QString::fromStdString(store.texts.at("ShownColumns")), loaded);
        // Loading the text just written must choose the same columns, so a second round changes
        // nothing.
        QCOMPARE(results::loadShownColumns(store), shown);
    }

    // The store holds no ShownColumns entry at all, unlike the first row above, where the entry is
    // present but empty.
    void noValueChoosesNothing()
    {
        testing::MemorySettingsStore store;
        QVERIFY(results::loadShownColumns(store).empty());
    }
};

QTEST_GUILESS_MAIN(TestResultColumns)
#include "test_result_columns.moc"
