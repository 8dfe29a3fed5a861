/*
 * Edits four groups of station settings in one dialog: the default-configuration flags, the
 * supported VID/PID pairs, and the firmware and SN checksum lists. InitSetUpView fills every tab
 * from its store by merging stored rows into what the lists already show, so the constructor and
 * each exec only add missing rows. OK writes all groups inside one CSettingsBatch on the customer
 * store. Each store that reports failure is named in one box, after which the three lists are
 * cleared and rebuilt from the files. The firmware and SN tabs share one set of routines, driven
 * by the SCheckList that FirmwareList and SnList build.
 */
#include "setupdialog.h"
#include "ui_setupdialog.h"

#include "customersettings.h"
#include "firmwarechecksettings.h"
#include "settingsbatch.h"
#include "settingsnotstoredbox.h"
#include "snchecksumsettings.h"
#include "touchsdk.h"
#include "vidpidsettings.h"

#include <QFontDatabase>
#include <QIcon>
#include <QListWidgetItem>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QStringList>

namespace {

// The flags of the "Default Configuration" tab, with the defaults this
// dialog reads them with.
struct SFlag
{
    const char* szKey;
    // Pointer to the Ui member that holds this flag's check box, so one table drives both reading
    // and saving.
    QCheckBox* Ui::CSetUpDialog::*pBox;
    bool bDefault;
};
const SFlag kFlags[] = {
    {"DefaultTouchEnable", &Ui::CSetUpDialog::DefaultTouchEnableCheckBox, true},
    {"DefaultJumpToDraw", &Ui::CSetUpDialog::DefaultJumpToDrawCheckBox, false},
    {"SupportRealTimeTest", &Ui::CSetUpDialog::DefaultRealTestCheckBox, false},
    {"SupportSNCheck", &Ui::CSetUpDialog::DefaultCheckSNCheckBox, false},
};

// The frame's firmware checksum as the device information carries it:
// "0xHHHH" or "0xHHHH-0xHHHH", upper-case digits.
const char* const kCheckSumPattern = "0x[A-F0-9]{4}-0x[A-F0-9]{4}";
// "0x" + four digits + "-0x" + four digits.
constexpr int kVidPidTextLength = 13;
// Separates a check-list row's key from its checksum; the checksum pattern holds no ":" and
// AddCheckListEntry refuses keys containing one.
const QChar kKeySeparator = QLatin1Char(':');

QString HexDigits(uint16_t nValue)
{
    // Four upper-case hexadecimal digits, zero padded: 0xAB0C gives "AB0C" and 0x1 gives "0001".
    return QStringLiteral("%1").arg(nValue, 4, 16, QLatin1Char('0')).toUpper();
}

// "0xAB0C-0x0001" for (0xAB0C, 0x0001).
QString VidPidRowText(const VidPid& pair)
{
    return QLatin1String("0x") + HexDigits(pair.vid) + QLatin1String("-0x") + HexDigits(pair.pid);
}

// One half of a row text: hexadecimal, "0x" or "0X" in front allowed.
bool ParseHexHalf(QString text, uint16_t* pValue)
{
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))
        text = text.mid(2);
    bool bOk = false;
    const uint nValue = text.toUInt(&bOk, 16);
    if (!bOk)
        return false;
    *pValue = uint16_t(nValue & 0xFFFF);
    return true;
}

QStringList RowTexts(const QListWidget* pList)
{
    QStringList texts;
    texts.reserve(pList->count());
    for (int i = 0; i < pList->count(); ++i)
        texts << pList->item(i)->text();
    return texts;
}

// The rows shown, as the merges compare them: whole texts ignoring case.
QSet<QString> FoldedTexts(const QListWidget* pList)
{
    QSet<QString> set;
    set.reserve(pList->count());
    for (int i = 0; i < pList->count(); ++i)
        set.insert(pList->item(i)->text().toCaseFolded());
    return set;
}

// Every beginning of a row that a ":" follows, ignoring case: a key is
// listed when the set holds it (the row begins with the key and ":").
void AddKeyPrefixes(const QString& row, QSet<QString>* pSet)
{
    // For the row "AB:CD:EF" the set gets "ab" and "ab:cd", so a key matches whether or not it
    // holds ":" itself.
    for (int i = row.indexOf(kKeySeparator); i >= 0; i = row.indexOf(kKeySeparator, i + 1))
        pSet->insert(row.left(i).toCaseFolded());
}

// Puts the new rows at the top, each above the one before it (as inserting
// them one by one at row 0 would), in one insertion.
void InsertAtTop(QListWidget* pList, const QStringList& rowsInOrder)
{
    if (rowsInOrder.isEmpty())
        return;
    // insertItems keeps the given order at row 0, so the list is reversed first: ["a", "b"] ends
    // with "b" above "a", as two single insertions at row 0 would.
    QStringList reversed;
    reversed.reserve(rowsInOrder.size());
    for (auto it = rowsInOrder.crbegin(); it != rowsInOrder.crend(); ++it)
        reversed << *it;
    pList->insertItems(0, reversed);
}

} // namespace

CSetUpDialog::CSetUpDialog(CComPortUart* port, QWidget* parent)
    : QDialog(parent), ui(new Ui::CSetUpDialog), m_pComPort(port)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));

    const QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui->vidPidListWidget->setFont(fixedFont);
    ui->vidPidLineEdit->setFont(fixedFont);

    // Both checksum edits accept only text that can still grow into "0xHHHH-0xHHHH" with
    // upper-case digits; lower-case digits are refused.
    const QRegularExpression checkSum{QString::fromLatin1(kCheckSumPattern)};
    ui->checkSumLineEdit->setValidator(new QRegularExpressionValidator(checkSum, this));
    ui->snCheckSumLineEdit->setValidator(new QRegularExpressionValidator(checkSum, this));

    setWindowIcon(QIcon(QStringLiteral(":/Image/setUp.png")));
    // The tabs are filled here once and again by each exec; a later fill only adds rows not
    // already shown.
    InitSetUpView();
}

CSetUpDialog::~CSetUpDialog()
{
    delete ui;
}

int CSetUpDialog::exec()
{
    InitSetUpView();
    return QDialog::exec();
}

bool CSetUpDialog::InitSetUpView()
{
    // The reads with defaults of a fresh store go to disk together.
    const CSettingsBatch batch(CCustomerSettings::GetInstance());
    InitDefaultConfig();
    InitVidPidList();
    InitFirmwareCheckList();
    InitSnChecksumList();
    return true;
}

void CSetUpDialog::on_buttonBox_accepted()
{
    QList<const CLockedSettings*> unstored;
    {
        // The flags go to disk together; each check store is replaced in one step.
        CSettingsBatch batch(CCustomerSettings::GetInstance());
        SaveDefaultConfig();
        // Each Save returns false when its store refused the write; that store is then named in
        // the box.
        if (!SaveVidPidList())
            unstored << CVidPidSettings::GetInstance();
        if (!SaveFirmwareCheckList())
            unstored << FirmwareList().pStore;
        if (!SaveSnChecksumList())
            unstored << SnList().pStore;
        // The customer store holds the four flags and both check-list enable flags; its Commit
        // alone decides whether they reached the file, and it is named first.
        if (!batch.Commit())
            unstored.prepend(CCustomerSettings::GetInstance());
    }
    if (unstored.isEmpty())
        return;
    CSettingsNotStoredBox::Show(this, unstored);
    // The tabs show what the files hold again: rows that were not stored go.
    ui->vidPidListWidget->clear();
    ui->firmwareCheckListWidget->clear();
    ui->snChechsumCheckListWidget->clear();
    InitSetUpView();
}

// ---------------------------------------------------------------------------
// Default Configuration

bool CSetUpDialog::InitDefaultConfig()
{
    CCustomerSettings* pSettings = CCustomerSettings::GetInstance();
    // Applies the member pointer to ui to reach each flag's check box, read with the default from
    // the table.
    for (const SFlag& flag : kFlags)
        (ui->*flag.pBox)->setChecked(pSettings->GetBool(QLatin1String(flag.szKey), flag.bDefault));
    return true;
}

bool CSetUpDialog::SaveDefaultConfig()
{
    CCustomerSettings* pSettings = CCustomerSettings::GetInstance();
    bool bStored = true;
    for (const SFlag& flag : kFlags)
        bStored = pSettings->SetBool(QLatin1String(flag.szKey), (ui->*flag.pBox)->isChecked()) && bStored;
    return bStored;
}

// ---------------------------------------------------------------------------
// Device Support

bool CSetUpDialog::InitVidPidList()
{
    QListWidget* pList = ui->vidPidListWidget;
    // The widgets keep their state between openings, so both buttons are set from what they show
    // now.
    ui->addVidPidPushButton->setEnabled(ui->vidPidLineEdit->text().size() == kVidPidTextLength);
    ui->removeVidPidPushButton->setEnabled(!pList->selectedItems().isEmpty());

    // Copies taken under the device layer's lock.
    const QList<VidPid> builtin = TouchSDK::GetBuiltinVidPidList();
    const QList<VidPid> user = TouchSDK::GetSettingsVidPidList();

    // Starts from the rows already listed, compared ignoring case, so a reopening adds only
    // missing pairs and a pair in both lists is shown once.
    QSet<QString> shown = FoldedTexts(pList);
    QStringList newBuiltin;
    for (const VidPid& pair : builtin) {
        const QString text = VidPidRowText(pair);
        const QString folded = text.toCaseFolded();
        if (!shown.contains(folded)) {
            shown.insert(folded);
            newBuiltin << text;
        }
    }
    InsertAtTop(pList, newBuiltin);
    // Built-in rows can be neither selected nor removed.
    for (int i = 0; i < newBuiltin.size(); ++i)
        pList->item(i)->setFlags(Qt::NoItemFlags);

    QStringList newUser;
    for (const VidPid& pair : user) {
        const QString text = VidPidRowText(pair);
        const QString folded = text.toCaseFolded();
        if (!shown.contains(folded)) {
            shown.insert(folded);
            newUser << text;
        }
    }
    // User pairs are inserted second, so they end up above every built-in row added in this fill.
    InsertAtTop(pList, newUser);
    return true;
}

bool CSetUpDialog::SaveVidPidList()
{
    QList<VidPid> pairs;
    const QListWidget* pList = ui->vidPidListWidget;
    for (int i = 0; i < pList->count(); ++i) {
        const QListWidgetItem* pItem = pList->item(i);
        // Built-in rows are told apart by their cleared flags and are not saved as user pairs.
        if (pItem->flags() == Qt::NoItemFlags)
            continue;
        const QStringList halves = pItem->text().split(QLatin1Char('-'), Qt::KeepEmptyParts);
        VidPid pair{};
        // Rows whose halves do not parse as hexadecimal are left out of the saved list.
        if (!ParseHexHalf(halves.first(), &pair.vid) || !ParseHexHalf(halves.last(), &pair.pid))
            continue;
        pairs << pair;
    }
    // The whole user list is replaced in one call; a return of zero means it was stored.
    return TouchSDK::SetSettingsVidPidList(pairs) == 0;
}

void CSetUpDialog::on_vidPidLineEdit_textChanged(QString arg1)
{
    // Add is enabled only at the full 13 characters, and focus moves to it once the pair is
    // complete.
    const bool bComplete = arg1.size() == kVidPidTextLength;
    ui->addVidPidPushButton->setEnabled(bComplete);
    if (bComplete)
        ui->addVidPidPushButton->setFocus(Qt::OtherFocusReason);
}

void CSetUpDialog::on_addVidPidPushButton_clicked()
{
    const QString text = ui->vidPidLineEdit->text();
    if (text.size() != kVidPidTextLength)
        return;
    const QStringList rows = RowTexts(ui->vidPidListWidget);
    for (const QString& row : rows) {
        // A pair already listed, in any case, is not added again.
        if (row.compare(text, Qt::CaseInsensitive) == 0)
            return;
    }
    // toUpper also turns the prefixes into "0X", as in "0XAB0C-0X0001"; ParseHexHalf accepts both
    // forms and every comparison ignores case.
    ui->vidPidListWidget->insertItem(0, text.toUpper());
    ui->vidPidLineEdit->setFocus(Qt::OtherFocusReason);
    ui->vidPidLineEdit->clear();
    // On the first digit, so that a pair beginning with 0 is typed as it reads.
    ui->vidPidLineEdit->setCursorPosition(2);
}

void CSetUpDialog::on_vidPidListWidget_itemSelectionChanged()
{
    FollowSelection(ui->vidPidListWidget, ui->removeVidPidPushButton);
}

void CSetUpDialog::on_removeVidPidPushButton_clicked()
{
    RemoveSelected(ui->vidPidListWidget);
}

// ---------------------------------------------------------------------------
// Firmware Check and SN Check

CSetUpDialog::SCheckList CSetUpDialog::FirmwareList() const
{
    // Binds the firmware tab's widgets, its enable key in the customer store and its own checksum
    // store; SnList does the same for the SN tab.
    return {ui->firmwareCheckGroupBox,
            ui->firmwareCheckListWidget,
            ui->productLineEdit,
            ui->checkSumLineEdit,
            ui->addProductChecksumPushButton,
            ui->removeProductChecksumPushButton,
            QStringLiteral("FirmwareCheckEnable"),
            CFirmwareCheckSettings::GetInstance()};
}

CSetUpDialog::SCheckList CSetUpDialog::SnList() const
{
    return {ui->snChecksumCheckGroupBox,
            ui->snChechsumCheckListWidget,
            ui->snLineEdit,
            ui->snCheckSumLineEdit,
            ui->addSnChecksumPushButton,
            ui->removeSnChecksumPushButton,
            QStringLiteral("SNChecksumCheckEnable"),
            CSNChecksumSettings::GetInstance()};
}

bool CSetUpDialog::InitFirmwareCheckList()
{
    InitCheckList(FirmwareList());
    return true;
}

bool CSetUpDialog::SaveFirmwareCheckList()
{
    return SaveCheckList(FirmwareList());
}

bool CSetUpDialog::InitSnChecksumList()
{
    InitCheckList(SnList());
    return true;
}

bool CSetUpDialog::SaveSnChecksumList()
{
    return SaveCheckList(SnList());
}

void CSetUpDialog::InitCheckList(const SCheckList& list)
{
    // QMap holds the stored entries in ascending key order, which fixes the order of the rows
    // added below.
    const QMap<QString, QString> stored = list.pStore->ReadAll();
    // The group's checkbox is the enable flag, read as false when the customer store lacks it.
    list.pGroup->setChecked(CCustomerSettings::GetInstance()->GetBool(list.strFlagKey, false));
    UpdateCheckListAdd(list);
    list.pRemove->setEnabled(!list.pList->selectedItems().isEmpty());

    QSet<QString> listed;
    // listed gets every prefix that ends before a ":" in the shown rows: a shown
    // "P1:0x1234-0x5678" blocks the stored key "p1".
    for (int i = 0; i < list.pList->count(); ++i)
        AddKeyPrefixes(list.pList->item(i)->text(), &listed);
    // Ascending key order, each new row above the one before.
    QStringList newRows;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (listed.contains(it.key().toCaseFolded()))
            continue;
        const QString row = it.key() + kKeySeparator + it.value();
        // The new row's prefixes are added at once, so of two stored keys differing only in case
        // ("P1" sorts before "p1") only the first is listed.
        AddKeyPrefixes(row, &listed);
        newRows << row;
    }
    InsertAtTop(list.pList, newRows);
}

bool CSetUpDialog::SaveCheckList(const SCheckList& list)
{
    // The flag's result is kept aside; the store is written whatever it was.
    const bool bFlag = CCustomerSettings::GetInstance()->SetBool(list.strFlagKey, list.pGroup->isChecked());
    QMap<QString, QString> entries;
    for (int i = 0; i < list.pList->count(); ++i) {
        // Only rows holding exactly one ":" are saved, the key before it and the checksum after; a
        // later row with the same key replaces an earlier one.
        const QStringList parts = list.pList->item(i)->text().split(kKeySeparator, Qt::KeepEmptyParts);
        if (parts.size() == 2)
            entries.insert(parts.first(), parts.last());
    }
    // WriteAll replaces the store's whole content; zero means written, and the result is false
    // also when the flag failed.
    return list.pStore->WriteAll(entries) == 0 && bFlag;
}

void CSetUpDialog::AddCheckListEntry(const SCheckList& list)
{
    const QString key = list.pKey->text();
    const QString checkSum = list.pCheckSum->text();
    if (key.isEmpty() || checkSum.isEmpty())
        return;
    // A key holding ":" could not be told from its checksum when saved.
    if (key.contains(kKeySeparator))
        return;
    const QString prefix = key + kKeySeparator;
    for (int i = 0; i < list.pList->count(); ++i) {
        // A key already listed, ignoring case, is not added again; the fields keep their text.
        if (list.pList->item(i)->text().startsWith(prefix, Qt::CaseInsensitive))
            return;
    }
    // The new row goes on top, and both fields are cleared for the next entry.
    list.pList->insertItem(0, prefix + checkSum);
    list.pKey->setFocus(Qt::OtherFocusReason);
    list.pCheckSum->clear();
    list.pKey->clear();
}

void CSetUpDialog::UpdateCheckListAdd(const SCheckList& list)
{
    // Add is enabled only while both the key and the checksum fields hold text.
    list.pAdd->setEnabled(!list.pKey->text().isEmpty() && !list.pCheckSum->text().isEmpty());
}

void CSetUpDialog::on_addProductChecksumPushButton_clicked()
{
    AddCheckListEntry(FirmwareList());
}

void CSetUpDialog::on_removeProductChecksumPushButton_clicked()
{
    RemoveSelected(ui->firmwareCheckListWidget);
}

void CSetUpDialog::on_productLineEdit_textChanged(QString)
{
    UpdateCheckListAdd(FirmwareList());
}

void CSetUpDialog::on_checkSumLineEdit_textChanged(QString)
{
    UpdateCheckListAdd(FirmwareList());
}

void CSetUpDialog::on_firmwareCheckListWidget_itemSelectionChanged()
{
    FollowSelection(ui->firmwareCheckListWidget, ui->removeProductChecksumPushButton);
}

void CSetUpDialog::on_addSnChecksumPushButton_clicked()
{
    AddCheckListEntry(SnList());
}

void CSetUpDialog::on_removeSnChecksumPushButton_clicked()
{
    RemoveSelected(ui->snChechsumCheckListWidget);
}

void CSetUpDialog::on_snLineEdit_textChanged(QString)
{
    UpdateCheckListAdd(SnList());
}

void CSetUpDialog::on_snCheckSumLineEdit_textChanged(QString)
{
    UpdateCheckListAdd(SnList());
}

void CSetUpDialog::on_snChechsumCheckListWidget_itemSelectionChanged()
{
    FollowSelection(ui->snChechsumCheckListWidget, ui->removeSnChecksumPushButton);
}

// ---------------------------------------------------------------------------
// Shared list rules

void CSetUpDialog::FollowSelection(QListWidget* pList, QPushButton* pRemove)
{
    const bool bSelected = !pList->selectedItems().isEmpty();
    // Remove is enabled only while rows are selected, and takes focus then.
    pRemove->setEnabled(bSelected);
    if (bSelected)
        pRemove->setFocus(Qt::OtherFocusReason);
}

void CSetUpDialog::RemoveSelected(QListWidget* pList)
{
    const QList<QListWidgetItem*> selected = pList->selectedItems();
    // Deleting a QListWidgetItem takes it out of its list; built-in VID/PID rows have no flags,
    // cannot be selected and so never reach this.
    qDeleteAll(selected);
}
