/*
 * Checks how a row's colours become the decimal texts of its two colour cells, and that the
 * numbers turn back into the same colours. Each table row gives a colour pair or none, together
 * with the two texts expected for it.
 */
#include "results/row_colors.h"

#include <QTest>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::shade;

// Lets QTest store the optional in a table column and fetch it again. It has to stand at global
// scope, ahead of the first use.
Q_DECLARE_METATYPE(std::optional<trellion::results::RowColors>)

class TestRowColors final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cellsWritten_data()
    {
        QTest::addColumn<std::optional<RowColors>>("colors");
        QTest::addColumn<QString>("textCode");
        QTest::addColumn<QString>("backCode");
        const Rgb red{255, 0, 0};
        const Rgb white{255, 255, 255};
        QTest::newRow("red on white") << std::optional(RowColors{red, white}) << "255"
                                      << "16777215";
        QTest::newRow("black on white") << std::optional(RowColors{Rgb{0, 0, 0}, white}) << "0"
                                        << "16777215";
        // Red is the low byte, blue the high one.
        QTest::newRow("blue on green")
            << std::optional(RowColors{Rgb{0, 0, 255}, Rgb{0, 255, 0}}) << "16711680"
            << "65280";
        QTest::newRow("no colours empty both") << std::optional<RowColors>() << ""
                                               << "";
    }
    void cellsWritten()
    {
        QFETCH(std::optional<RowColors>, colors);
        QFETCH(QString, textCode);
        QFETCH(QString, backCode);
        const RowColorCodes codes = rowColorCodes(colors);
        QCOMPARE(QString::fromStdString(codes.text), textCode);
        QCOMPARE(QString::fromStdString(codes.back), backCode);
        // Only a row with colours has codes to turn back; the empty texts stand for no number.
        if (colors) {
            QVERIFY(rgbFromColourCode(colourCode(colors->text)) == colors->text);
            QVERIFY(rgbFromColourCode(colourCode(colors->back)) == colors->back);
        }
    }
};

QTEST_GUILESS_MAIN(TestRowColors)
#include "test_row_colors.moc"
