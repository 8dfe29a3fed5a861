/*
 * Compares notings of the dispatcher's frame by generation alone; the McuID is a separate,
 * explicit comparison. WhatChangedTo and Text only turn two notings into run-log wording.
 */
#include "frameidentity.h"

CFrameIdentity::CFrameIdentity(quint64 nGeneration, EKind eKind, bool bAttached, const QString& strMcuId)
    : m_bKnown(true), m_nGeneration(nGeneration), m_eKind(eKind), m_bAttached(bAttached), m_strMcuId(strMcuId)
{
}

CFrameIdentity CFrameIdentity::WithMcuID(const QString& strMcuId) const
{
    CFrameIdentity frame = *this;
    frame.m_strMcuId = strMcuId;
    return frame;
}

bool CFrameIdentity::IsSameAs(const CFrameIdentity& now) const
{
    // A default identity matches nothing, not even another default one.
    return m_bKnown && now.m_bKnown && m_nGeneration == now.m_nGeneration;
}

bool CFrameIdentity::HasMcuID(const QString& strMcuId) const
{
    // An empty McuID never matches, even when the other is empty too.
    return !m_strMcuId.isEmpty() && m_strMcuId == strMcuId;
}

QString CFrameIdentity::WhatChangedTo(const CFrameIdentity& now) const
{
    // A work for no frame in particular: nothing changed for it.
    if (!m_bKnown || IsSameAs(now))
        return QString();
    // Checked in this order. For example, a noted Application at generation 3 and now Application
    // at generation 4, attached, gives "another frame arrived"; if now is None instead, it gives
    // "the frame left".
    if (now.IsReplay())
        return QStringLiteral("a test log was opened");
    if (now.IsLive() && now.IsAttached())
        return QStringLiteral("another frame arrived");
    if (IsLive() || IsReplay())
        return QStringLiteral("the frame left");
    return QStringLiteral("the frame was replaced");
}

QString CFrameIdentity::Text() const
{
    if (!m_bKnown)
        return QStringLiteral("any frame");
    const char* szKind = "no frame";
    switch (m_eKind) {
    case EKind::Application:
        szKind = "application frame";
        break;
    case EKind::Bootloader:
        szKind = "bootloader frame";
        break;
    case EKind::Replay:
        szKind = "test log";
        break;
    case EKind::None:
        break;
    }
    QString text = QStringLiteral("%1 %2").arg(QLatin1String(szKind)).arg(m_nGeneration);
    if (!m_strMcuId.isEmpty())
        text += QStringLiteral(" (McuID %1)").arg(m_strMcuId);
    return text;
}
