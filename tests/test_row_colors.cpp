#include "results/row_colors.h"

#include <QTest>

using namespace trellion;

class TestRowColors final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cellsWrittenAndRead_data()
    {
        QTest::addColumn<qint64>("text");
        QTest::addColumn<qint64>("back");
        QTest::addColumn<QString>("textCode");
        QTest::addColumn<QString>("backCode");
        QTest::addColumn<int>("drawnText"); // 0xRRGGBB, -1 for the default colours
        QTest::addColumn<int>("drawnBack");
        QTest::newRow("red on white") << qint64(255) << qint64(16777215) << "255"
                                      << "16777215" << 0xFF0000 << 0xFFFFFF;
        QTest::newRow("black on white") << qint64(0) << qint64(0xFFFFFF) << "0"
                                        << "16777215" << 0x000000 << 0xFFFFFF;
        // 0x00BBGGRR: blue is the high byte.
        QTest::newRow("blue on green") << qint64(0xFF0000) << qint64(0x00FF00) << "16711680"
                                       << "65280" << 0x0000FF << 0x00FF00;
        QTest::newRow("text -1 empties both") << qint64(-1) << qint64(0xFFFFFF) << ""
                                              << "" << -1 << -1;
        QTest::newRow("back -1 empties both") << qint64(255) << qint64(-1) << ""
                                              << "" << -1 << -1;
    }
    void cellsWrittenAndRead()
    {
        QFETCH(qint64, text);
        QFETCH(qint64, back);
        QFETCH(QString, textCode);
        QFETCH(QString, backCode);
        QFETCH(int, drawnText);
        QFETCH(int, drawnBack);
        const auto codes = rowColorCodes(text, back);
        QCOMPARE(codes.has_value(), !textCode.isEmpty());
        const std::string writtenText = codes ? codes->text : std::string();
        const std::string writtenBack = codes ? codes->back : std::string();
        QCOMPARE(QString::fromStdString(writtenText), textCode);
        QCOMPARE(QString::fromStdString(writtenBack), backCode);

        const auto drawn = rowColorsFromCodes(writtenText, writtenBack);
        QCOMPARE(drawn.has_value(), drawnText != -1);
        if (drawn) {
            const auto rgb = [](const Rgb& c) {
                return (c.red << 16) | (c.green << 8) | c.blue;
            };
            QCOMPARE(rgb(drawn->text), drawnText);
            QCOMPARE(rgb(drawn->back), drawnBack);
        }
    }

    void oneCellAloneMeansDefaultColours()
    {
        QVERIFY(!rowColorsFromCodes("255", ""));
        QVERIFY(!rowColorsFromCodes("", "16777215"));
        QVERIFY(rowColorsFromCodes("255", "16777215"));
    }
};

QTEST_GUILESS_MAIN(TestRowColors)
#include "test_row_colors.moc"
