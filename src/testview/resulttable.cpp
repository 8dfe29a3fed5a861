/*
 * Fills a two-column table with a unit's result. Row 0 holds PASS or NG across both columns, then
 * come one row per check, then the LED rows. Build sets the first LED rows at once and the rest in
 * slices on later turns of the event loop. Each slice carries the build number it was queued for,
 * and Build, ShowInterfaces and Reset all advance m_nBuild, so slices left over from a replaced
 * table stop. Row heights are handed to the table's CTableRowFitter, which stretches the rows from
 * m_nFirstLedRow on.
 */
#include "resulttable.h"

#include "plaintext.h"
#include "tablerowfitter.h"
#include "veloratestview_p.h"

#include <QHeaderView>
#include <QTableWidget>

using VeloraTestViewPrivate::BoldFont;
using VeloraTestViewPrivate::OnNextTurn;
using VeloraTestViewPrivate::TableItem;

namespace {
// LED rows of a result set as its table is built, and then a slice at a
// time: a few milliseconds of the GUI thread each.
constexpr int kLedRowsAtOnce = 500;
// E.g. 2300 LEDs: Build sets 500, then one later turn sets 1000 and the next sets the last 800.
constexpr int kLedRowsASlice = 1000;

QColor VerdictColour(bool bPass)
{
    return bPass ? QColor(Qt::darkGreen) : QColor(Qt::red);
}
} // namespace

// The iterator starts at the begin of the empty LED map, which equals its end, so no slice is
// pending.
CResultTable::CResultTable(QTableWidget* pTable, double dFontScale)
    : m_pTable(pTable), m_dFontScale(dFontScale), m_itNextLedRow(m_ledRowsToSet.cbegin())
{
}

void CResultTable::Show(const SContent& content)
{
    // Only a result that differs from the one shown builds the table again;
    // the same result only fits its rows.
    if (m_bShown && content == m_shown) {
        // The same content again keeps every item and only fits the rows, e.g. after a resize.
        Fit();
        return;
    }
    Build(content);
    m_shown = content;
    m_bShown = true;
}

void CResultTable::Build(const SContent& content)
{
    QTableWidget* pTable = m_pTable;
    // Repainting stays off while hundreds of items are set; it is turned back on only after Fit.
    pTable->setUpdatesEnabled(false);
    pTable->clear();
    pTable->clearSpans();
    pTable->setRowCount(0);
    pTable->setColumnCount(2);
    // The first column takes a third of the table's current width; the last column stretches over
    // the rest.
    pTable->setColumnWidth(0, pTable->width() / 3);
    pTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const double dDefault = QTableWidgetItem().font().pointSizeF();
    auto sized = [&](double dFactor, bool bItalic) {
        QFont font = QTableWidgetItem().font();
        // Sizes are scaled from a fresh item's default. E.g. a default of 9 points at scale 1.0
        // gives 13.5 for names and 36 for verdicts.
        font.setPointSizeF(dFactor * dDefault * m_dFontScale);
        font.setBold(true);
        font.setItalic(bItalic);
        return font;
    };
    const QFont nameFont = sized(1.5, false);
    const QFont verdictFont = sized(4.0, false);

    // Row 0 is the overall line, then the checks, then the LEDs.
    pTable->setRowCount(1 + content.rows.size() + content.leds.size());
    int nRow = 1;
    for (const CUnitVerdict::SRow& row : content.rows) {
        const QColor rowColour = VerdictColour(row.bPass);
        QTableWidgetItem* pName = TableItem(row.name);
        pName->setFont(nameFont);
        pName->setTextAlignment(Qt::AlignCenter);
        pName->setForeground(rowColour);
        pName->setToolTip(CPlainText::ToolTip(row.name));
        QTableWidgetItem* pVerdict = TableItem(row.verdict);
        pVerdict->setFont(verdictFont);
        pVerdict->setTextAlignment(Qt::AlignCenter);
        pVerdict->setForeground(rowColour);
        pVerdict->setToolTip(CPlainText::ToolTip(row.detail));
        pTable->setItem(nRow, 0, pName);
        pTable->setItem(nRow, 1, pVerdict);
        ++nRow;
    }
    m_ledRowsToSet = content.leds;
    // The iterator must point into the copy just assigned; an iterator into the earlier map would
    // no longer be valid.
    m_itNextLedRow = m_ledRowsToSet.cbegin();
    m_nNextLedRow = nRow;
    SetLedRows(kLedRowsAtOnce);

    const QString overall = content.bOverallPass ? QStringLiteral("PASS") : QStringLiteral("NG");
    QTableWidgetItem* pOverall = TableItem(overall);
    QFont overallFont = QTableWidgetItem().font();
    // setPointSize truncates: 6 × 9 × 1.0 gives 54, and 6 × 9.5 gives 57.
    overallFont.setPointSize(int(6.0 * dDefault * m_dFontScale));
    overallFont.setBold(true);
    overallFont.setItalic(true);
    pOverall->setFont(overallFont);
    pOverall->setTextAlignment(Qt::AlignCenter);
    pOverall->setForeground(VerdictColour(content.bOverallPass));
    pOverall->setToolTip(CPlainText::ToolTip(overall));
    pTable->setItem(0, 0, pOverall);
    pTable->setSpan(0, 0, 1, 2);
    // The rows sized to their texts, the LED rows stretched below the checks.
    m_nFirstLedRow = 1 + content.rows.size();
    Fit();
    pTable->setUpdatesEnabled(true);
    // The lambda carries this build's number, so SetLedRowSlice can tell whether the table is
    // still its own.
    const quint64 nBuild = ++m_nBuild;
    if (m_itNextLedRow != m_ledRowsToSet.cend())
        OnNextTurn(pTable, [this, nBuild] { SetLedRowSlice(nBuild); });
}

void CResultTable::SetLedRows(int nCount)
{
    // The iterator and the row number advance together. The loop stops after nCount rows or at the
    // last LED, whichever comes first.
    for (; nCount > 0 && m_itNextLedRow != m_ledRowsToSet.cend(); --nCount, ++m_itNextLedRow, ++m_nNextLedRow) {
        QTableWidgetItem* pKey = TableItem(m_itNextLedRow.key());
        pKey->setForeground(QColor(Qt::red));
        pKey->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pKey->setToolTip(CPlainText::ToolTip(m_itNextLedRow.key()));
        QTableWidgetItem* pValue = TableItem(m_itNextLedRow.value());
        pValue->setForeground(QColor(Qt::red));
        pValue->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pValue->setToolTip(CPlainText::ToolTip(m_itNextLedRow.value()));
        m_pTable->setItem(m_nNextLedRow, 0, pKey);
        m_pTable->setItem(m_nNextLedRow, 1, pValue);
    }
}

void CResultTable::SetLedRowSlice(quint64 nBuild)
{
    // A table built or reset since: its own rows are set.
    if (nBuild != m_nBuild)
        return;
    SetLedRows(kLedRowsASlice);
    if (m_itNextLedRow != m_ledRowsToSet.cend()) {
        OnNextTurn(m_pTable, [this, nBuild] { SetLedRowSlice(nBuild); });
        return;
    }
    // Emptied once all rows are set, with the iterator reset so that it equals the end of the
    // empty map.
    m_ledRowsToSet.clear();
    m_itNextLedRow = m_ledRowsToSet.cbegin();
    // The rows measured again for their texts.
    Fit();
}

void CResultTable::ShowInterfaces(const CUnitVerdict& verdict)
{
    QTableWidget* pTable = m_pTable;
    ++m_nBuild; // the LED rows still to come are not this table's
    pTable->clear();
    pTable->clearSpans();
    pTable->setRowCount(0);
    pTable->setColumnCount(2);
    pTable->setColumnWidth(0, pTable->width() / 3);
    auto scaled = [this](QFont font, double dFactor) {
        // The item's own font size is multiplied, not the table's default.
        font.setPointSizeF(font.pointSizeF() * dFactor * m_dFontScale);
        font.setWeight(QFont::Bold);
        return font;
    };
    // Rows are appended one at a time; no LED rows follow, and every row is set in this one call.
    for (const CUnitVerdict::SRow& row : verdict.Rows()) {
        const int nRow = pTable->rowCount();
        pTable->insertRow(nRow);
        QTableWidgetItem* pName = TableItem(row.name);
        pName->setTextAlignment(Qt::AlignCenter);
        pName->setFont(scaled(pName->font(), 1.5));
        pName->setForeground(VerdictColour(row.bPass));
        pName->setToolTip(CPlainText::ToolTip(row.name));
        QTableWidgetItem* pVerdict = TableItem(row.verdict);
        pVerdict->setTextAlignment(Qt::AlignCenter);
        pVerdict->setFont(scaled(pVerdict->font(), 4));
        // Unlike Build, the verdict cells here are white text on a green or red background.
        pVerdict->setForeground(Qt::white);
        pVerdict->setBackground(VerdictColour(row.bPass));
        pTable->setItem(nRow, 0, pName);
        pTable->setItem(nRow, 1, pVerdict);
    }
    const int nLast = pTable->rowCount();
    pTable->insertRow(nLast);
    QTableWidgetItem* pOverall = TableItem(verdict.Passed() ? QStringLiteral("PASS") : QStringLiteral("NG"));
    pOverall->setTextAlignment(Qt::AlignCenter);
    pOverall->setFont(scaled(pOverall->font(), 4));
    pOverall->setForeground(Qt::white);
    pOverall->setBackground(VerdictColour(verdict.Passed()));
    pTable->setItem(nLast, 0, pOverall);
    pTable->setSpan(nLast, 0, 1, 2);
    m_nFirstLedRow = pTable->rowCount(); // no LED rows here
}

void CResultTable::Reset(const QString& text)
{
    // With nothing marked as shown, the next Show builds the table even for the content it had
    // before.
    m_bShown = false;
    ++m_nBuild; // the LED rows still to come are not this table's
    ShowMessage(m_pTable, text);
}

void CResultTable::Fit()
{
    FitTable(m_pTable, m_nFirstLedRow);
}

void CResultTable::MakeOneCell(QTableWidget* pTable)
{
    pTable->clear();
    pTable->clearSpans();
    pTable->setRowCount(1);
    pTable->setColumnCount(1);
    // The one row stretches to fill the table's height, so the message sits in the middle.
    pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    pTable->horizontalHeader()->setStretchLastSection(true);
}

void CResultTable::ShowMessage(QTableWidget* pTable, const QString& text)
{
    MakeOneCell(pTable);
    QTableWidgetItem* pItem = TableItem(text);
    pItem->setTextAlignment(Qt::AlignCenter);
    pItem->setFont(BoldFont(pTable->font()));
    pTable->setItem(0, 0, pItem);
}

void CResultTable::FitTable(QTableWidget* pTable, int nFirstStretched)
{
    // A table with no fitter keeps its rows as they are.
    if (CTableRowFitter* pFitter = CTableRowFitter::Of(pTable))
        pFitter->Fit(nFirstStretched);
}
