// One value of a tuning leaf and the description it shares with its leaf.

#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/TuningControl.h"
#include "TuningNumeric.h"

#include <algorithm>
#include <cmath>

namespace
{
const float kModifiedEpsilon = 1.1920929e-7f;  // two to the power -23
const double kBoolThreshold = 1e-10;
}

void TuningControl::CDescription::Normalize()
{
    // Whole numbers have no decimals, so a negative exponent is raised to 0: -2 would mean steps
    // of 0.01, which GetInt truncates away. A positive one stays, and 2 still gives steps of 100.
    if (m_iType == TYPE_INT)
    {
        m_iStepExponent = std::max(m_iStepExponent, 0);
        m_iPrecisionExponent = std::max(m_iPrecisionExponent, 0);
    }
    else if (m_iType == TYPE_BOOL)
    {
        m_iStepExponent = 0;
        m_iPrecisionExponent = 0;
    }
}

double TuningControl::CDescription::GetTolerance() const
{
    // Half a unit of the last precise digit: an exponent of -2 gives 0.005, and 0 gives 0.5.
    return 0.5 * std::pow(10.0, m_iPrecisionExponent);
}

float TuningControl::CDescription::GetStep() const
{
    return std::pow(10.0f, static_cast<float>(m_iStepExponent));
}

TuningControl::CValue::CValue(float value, CDescription* description, bool labelsAllowed)
    : m_fLoadedValue(value), m_fValue(value), m_pDescription(description),
      m_bLabelsAllowed(labelsAllowed)
{
    // FindLabel reads the value and the description, so it has to run after the initialisers. The
    // loaded value is taken as it is, without Clamp.
    m_bShowLabel = labelsAllowed && FindLabel() >= 0;
}

float* TuningControl::CValue::GetValueAddress()
{
    // Writes made through this pointer bypass SetValue and so are not clamped.
    m_bUsed = true;
    return &m_fValue;
}

int TuningControl::CValue::GetInt() const
{
    return TuningNumeric::TruncateToInt(m_fValue);
}

bool TuningControl::CValue::GetBool() const
{
    return std::fabs(m_fValue) > kBoolThreshold;
}

void TuningControl::CValue::SetValue(float value)
{
    m_fValue = value;
    Clamp();
}

void TuningControl::CValue::Clamp()
{
    const CDescription& d = *m_pDescription;
    // The maximum is applied last and wins if the limits cross. The limit stands first in both
    // calls, so a NaN is replaced by it.
    if (d.m_bHasMinimum)
        m_fValue = std::max(d.m_fMinimum, m_fValue);
    if (d.m_bHasMaximum)
        m_fValue = std::min(d.m_fMaximum, m_fValue);
    if (d.m_iType == CDescription::TYPE_BOOL)
        m_fValue = GetBool() ? 1.0f : 0.0f;
}

bool TuningControl::CValue::IsModified() const
{
    return std::fabs(m_fLoadedValue - m_fValue) > kModifiedEpsilon;
}

bool TuningControl::CValue::IsNear(const float* value) const
{
    return std::fabs(static_cast<double>(m_fValue) - *value) < m_pDescription->GetTolerance();
}

int TuningControl::CValue::FindLabel() const
{
    const auto& labels = m_pDescription->m_Labels;
    // The first label within tolerance wins when several match.
    for (size_t i = 0; i < labels.size(); ++i)
        if (IsNear(&labels[i].second))
            return static_cast<int>(i);
    return -1;
}

std::string TuningControl::CValue::GetText() const
{
    if (!m_strEditText.empty())
        return m_strEditText;
    if (m_bShowLabel)
    {
        // SetValue leaves m_bShowLabel alone, so the value may have moved away from the labels by
        // now.
        int label = FindLabel();
        return label < 0 ? "--Undefined--" : m_pDescription->m_Labels[label].first;
    }
    switch (m_pDescription->m_iType)
    {
    case CDescription::TYPE_FLOAT:
        return GetFloatText();
    case CDescription::TYPE_INT:
        return FormatString("%i", GetInt());
    case CDescription::TYPE_BOOL:
        return GetBool() ? "true" : "false";
    default:
        LogPrintf("Error in %s, line %u\n", __FILE__, 501u);
        return std::string();
    }
}

std::string TuningControl::CValue::GetFloatText() const
{
    return FormatString("%.10f", m_fValue);
}

bool TuningControl::CValue::SetShowLabel(bool show)
{
    m_bShowLabel = show && m_bLabelsAllowed && !m_pDescription->m_Labels.empty();
    return m_bShowLabel;
}

bool TuningControl::CValue::ParseEditText()
{
    if (m_strEditText.empty())
        return false;
    size_t start = m_strEditText.find_first_not_of(TuningNumeric::kBlanks);
    double number = 0.0;
    size_t end = start == std::string::npos
                     ? std::string::npos
                     : TuningText::ScanNumber(m_strEditText, start, &number);
    bool whole = false;
    if (end != std::string::npos)
    {
        // A number followed by other characters is still stored; only the result tells the caller
        // that the text was not used up.
        SetValue(TuningNumeric::ToFloat(number));
        whole = end == m_strEditText.size();
    }
    m_strEditText.clear();
    m_bShowLabel = false;
    return whole;
}
