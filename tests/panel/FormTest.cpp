// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QMainWindow>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "OffscreenTestMain.h"
#include "Volumemeter.h"
#include "ui_MainWindow.h"

// Checks the window as the form alone builds it: a plain QMainWindow gets its widgets from
// setupUi, with no encoder behind them. Two data-driven tests look widgets up by object name and
// compare place, class, parent and caption with a table. The others reach them through the ui
// pointers and look at start values, the meters' grids and the effect of a retranslation. All
// share window and ui, which init makes anew and cleanup deletes around each test, so a change
// made by one cannot reach the next.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void widgetsSitWhereTheFormPutsThem_data();
    void widgetsSitWhereTheFormPutsThem();
    void textsAreTheWindowsOwn_data();
    void textsAreTheWindowsOwn();
    void startsInItsInitialState();
    void gridsHoldTheMetersWithoutMargins();
    void retranslationRebuildsTheDeviceBox();

private:
    QMainWindow* window = nullptr;
    Ui::MainWindow* ui = nullptr;
};

// Qt Test calls this before each test function and, for a data-driven one, before each row.
void FormTest::init()
{
    window = new QMainWindow;
    ui = new Ui::MainWindow;
    ui->setupUi(window);
}

void FormTest::cleanup()
{
    // The ui object holds only pointers to the widgets; the window owns them as its children and
    // deletes them.
    delete ui;
    delete window;
}

void FormTest::widgetsSitWhereTheFormPutsThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");

    // A default-built QRect has neither width nor height, so isNull() is true for it and the test
    // skips the comparison of geometry.
    const QRect inGrid; // laid out by its grid, not placed
    // Rectangles are relative to the parent named in the row: layoutWidget at (13, 30) inside
    // groupBox at (20, 2) lies at (33, 32) in centralWidget.
    QTest::newRow("groupBox") << "groupBox" << "QGroupBox" << "centralWidget" << QRect(20, 2, 41, 231);
    QTest::newRow("layoutWidget") << "layoutWidget" << "QWidget" << "groupBox" << QRect(13, 30, 16, 191);
    QTest::newRow("lvolumemeter") << "lvolumemeter" << "Volumemeter" << "layoutWidget" << inGrid;
    QTest::newRow("rvolumemeter") << "rvolumemeter" << "Volumemeter" << "layoutWidget" << inGrid;
    QTest::newRow("groupBox_2") << "groupBox_2" << "QGroupBox" << "centralWidget" << QRect(70, 2, 41, 231);
    QTest::newRow("layoutWidget1") << "layoutWidget1" << "QWidget" << "groupBox_2" << QRect(13, 30, 16, 191);
    QTest::newRow("outvolumemeter") << "outvolumemeter" << "Volumemeter" << "layoutWidget1" << inGrid;
    QTest::newRow("checkBox") << "checkBox" << "QCheckBox" << "centralWidget" << QRect(140, 10, 90, 23);
    QTest::newRow("checkBox_2") << "checkBox_2" << "QCheckBox" << "centralWidget" << QRect(140, 40, 90, 23);
    QTest::newRow("groupBox_3") << "groupBox_3" << "QGroupBox" << "centralWidget" << QRect(130, 70, 111, 116);
    QTest::newRow("radio50") << "radio50" << "QRadioButton" << "groupBox_3" << QRect(10, 35, 91, 20);
    QTest::newRow("radio75") << "radio75" << "QRadioButton" << "groupBox_3" << QRect(10, 61, 91, 20);
    QTest::newRow("radionone") << "radionone" << "QRadioButton" << "groupBox_3" << QRect(10, 87, 91, 19);
    QTest::newRow("comboBox") << "comboBox" << "QComboBox" << "centralWidget" << QRect(130, 200, 111, 22);
}

void FormTest::widgetsSitWhereTheFormPutsThem()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);

    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->size(), QSize(255, 240));
    QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("centralWidget"));

    auto* widget = window->findChild<QWidget*>(name);
    // QVERIFY leaves the test function on failure, so a name missing from the form ends the row
    // here and the lines below never use a null pointer.
    QVERIFY(widget);
    QVERIFY(widget->inherits(className.toLatin1()));
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    if (!geometry.isNull())
        QCOMPARE(widget->geometry(), geometry);
}

void FormTest::textsAreTheWindowsOwn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("groupBox") << "groupBox" << "In";
    QTest::newRow("groupBox_2") << "groupBox_2" << "Out";
    QTest::newRow("checkBox") << "checkBox" << "modulate";
    QTest::newRow("checkBox_2") << "checkBox_2" << "Stereo";
    QTest::newRow("groupBox_3") << "groupBox_3" << "Pre-Emphasis";
    QTest::newRow("radio50") << "radio50" << "50us";
    QTest::newRow("radio75") << "radio75" << "75us";
    QTest::newRow("radionone") << "radionone" << "None";
}

void FormTest::textsAreTheWindowsOwn()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    QCOMPARE(window->windowTitle(), QStringLiteral("Tarnex Encoder"));
    QObject* widget = window->findChild<QObject*>(name);
    QVERIFY(widget);
    // A group box keeps its caption in the property title, check boxes and radio buttons in text;
    // reading by property name lets one table serve both.
    const char* property = qobject_cast<QGroupBox*>(widget) ? "title" : "text";
    QCOMPARE(widget->property(property).toString(), text);
}

void FormTest::startsInItsInitialState()
{
    QVERIFY(!ui->checkBox->isChecked());
    QVERIFY(!ui->checkBox_2->isChecked());
    QVERIFY(ui->radio50->isChecked());
    QVERIFY(!ui->radio75->isChecked());
    QVERIFY(!ui->radionone->isChecked());
    QCOMPARE(ui->comboBox->count(), 1);
    QCOMPARE(ui->comboBox->itemText(0), QStringLiteral("None"));
    QCOMPARE(ui->comboBox->currentIndex(), 0);
    QVERIFY(window->documentMode());

    const QList<QSize> iconSizes = window->windowIcon().availableSizes();
    QCOMPARE(iconSizes, QList<QSize>{QSize(32, 32)});
    const QImage picture(QStringLiteral(":/text-speak.png"));
    QCOMPARE(picture.size(), QSize(32, 32));
    QVERIFY(picture.hasAlphaChannel());

    for (Volumemeter* meter : {ui->lvolumemeter, ui->rvolumemeter, ui->outvolumemeter}) {
        QCOMPARE(meter->direction(), Volumemeter::Vertical);
        QCOMPARE(meter->volume(), 0.0);
        QVERIFY(meter->usewarningcolor());
        QCOMPARE(meter->barcolor(), QColor(Qt::green));
    }

    // Radio buttons sharing a parent exclude each other.
    ui->radio75->click();
    QVERIFY(!ui->radio50->isChecked());
    QVERIFY(ui->radio75->isChecked());
}

void FormTest::gridsHoldTheMetersWithoutMargins()
{
    // One expected place: meter sits in row 0 of grid, in the given column, and grid lays out
    // carrier.
    struct Cell {
        QGridLayout* grid;
        QWidget* carrier;
        Volumemeter* meter;
        int column;
    };
    const Cell cells[] = {
        {ui->gridLayout, ui->layoutWidget, ui->lvolumemeter, 0},
        {ui->gridLayout, ui->layoutWidget, ui->rvolumemeter, 1},
        {ui->gridLayout_2, ui->layoutWidget1, ui->outvolumemeter, 0},
    };
    QCOMPARE(ui->gridLayout->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(ui->gridLayout_2->objectName(), QStringLiteral("gridLayout_2"));
    for (const Cell& cell : cells) {
        QCOMPARE(cell.grid->parentWidget(), cell.carrier);
        QCOMPARE(cell.grid->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(cell.grid->spacing(), 6);
        const int index = cell.grid->indexOf(cell.meter);
        // indexOf gives -1 for a widget that is not in the layout; the calls below need a valid
        // index.
        QVERIFY(index >= 0);
        // The start values differ from the expected ones, so the comparisons cannot pass unless
        // getItemPosition writes all four.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        cell.grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, 0);
        QCOMPARE(column, cell.column);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, 1);
        // An empty alignment means that the meter fills its whole cell.
        QCOMPARE(cell.grid->itemAt(index)->alignment(), Qt::Alignment());
    }
}

void FormTest::retranslationRebuildsTheDeviceBox()
{
    // Two items, the second of them current, and another title: each value checked below then
    // differs from what the retranslation has to restore.
    ui->comboBox->clear();
    ui->comboBox->addItem(QStringLiteral("first card"));
    ui->comboBox->addItem(QStringLiteral("second card"));
    ui->comboBox->setCurrentIndex(1);
    window->setWindowTitle(QStringLiteral("changed"));

    // The spy starts only now, so the index changes caused by filling the box above are not
    // counted.
    QSignalSpy indexChanges(ui->comboBox, &QComboBox::currentIndexChanged);
    ui->retranslateUi(window);

    QCOMPARE(ui->comboBox->count(), 1);
    QCOMPARE(ui->comboBox->itemText(0), QStringLiteral("None"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tarnex Encoder"));
    // Emptying the box moves the index from 1 to -1, and the first item put into an empty box
    // becomes current, which moves it to 0: two signals, in that order. The count is checked first
    // because at() needs an existing entry.
    QCOMPARE(indexChanges.size(), 2);
    QCOMPARE(indexChanges.at(0).at(0).toInt(), -1);
    QCOMPARE(indexChanges.at(1).at(0).toInt(), 0);
}

TARNEX_OFFSCREEN_TEST_MAIN(FormTest)
#include "FormTest.moc"
