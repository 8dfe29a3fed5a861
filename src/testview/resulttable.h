#pragma once

#include "unitverdict.h"

#include <QMap>
#include <QString>
#include <QtGlobal>

class QTableWidget;

// The test view's result table: the overall line, the unit's check rows and
// the LED rows of a result, or a single message. GUI thread only; it owns no
// lock and touches no device.
//
// A result equal to the one shown is not built again (its rows are only
// fitted). The LED rows of a large result are set a slice at a time while
// the event loop turns (a frame whose every LED fails has thousands), so no
// turn of the GUI thread builds the whole table; a table built or reset anew
// ends the slices of the last one.
class CResultTable
{
public:
    // What a result shows: the check rows, the LED rows (name to value), the
    // overall verdict and the font scale it was built at.
    struct SContent
    {
        QList<CUnitVerdict::SRow> rows;
        QMap<QString, QString> leds;
        bool bOverallPass = false;
        double dFontScale = 1.0;
        bool operator==(const SContent& other) const
        {
            return bOverallPass == other.bOverallPass && dFontScale == other.dFontScale && rows == other.rows
                   && leds == other.leds;
        }
    };

    // pTable is the view's result table (it outlives this object);
    // dFontScale scales every font of the table.
    CResultTable(QTableWidget* pTable, double dFontScale);
    CResultTable(const CResultTable&) = delete;
    CResultTable& operator=(const CResultTable&) = delete;

    // Builds the table for content, unless it shows that content already.
    void Show(const SContent& content);
    // The interface tests' rows and their overall line (no LED rows).
    void ShowInterfaces(const CUnitVerdict& verdict);
    // A single centred message; the next result is built anew.
    void Reset(const QString& text);
    // The columns and the rows fitted to the table's width now.
    void Fit();

    // A single centred bold message in any two-column table of the view.
    static void ShowMessage(QTableWidget* pTable, const QString& text);
    // pTable emptied to one cell that fills it.
    static void MakeOneCell(QTableWidget* pTable);
    // A two-column table's columns (the first a third of the width) and its
    // rows' heights, for their wrapped texts (by the table's CTableRowFitter:
    // rows out of sight are measured while the event loop turns).
    static void FitTable(QTableWidget* pTable, int nFirstStretched);

private:
    void Build(const SContent& content);
    void SetLedRows(int nCount);
    void SetLedRowSlice(quint64 nBuild);

    QTableWidget* const m_pTable;
    const double m_dFontScale;
    // The first LED row as last built (the rows stretched from there).
    int m_nFirstLedRow = 0;
    SContent m_shown;
    bool m_bShown = false;
    // Counted on by every build and reset: a slice of another build stops.
    quint64 m_nBuild = 0;
    QMap<QString, QString> m_ledRowsToSet;
    QMap<QString, QString>::const_iterator m_itNextLedRow;
    int m_nNextLedRow = 0;
};
