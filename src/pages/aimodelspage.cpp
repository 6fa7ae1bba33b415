/*
 * Gives the AI models page the engine's name and a whole-percent text for download progress; NaN
 * or an infinite progress shows "0%".
 */
#include "aimodelspage.h"

#include "dictation/engines/whisperdictationengine.h"

#include <cmath>

QString AIModelsPage::engineName() const
{
    return whisperEngineName;
}

QString AIModelsPage::percentText(double progress)
{
    if (!std::isfinite(progress)) {
        progress = 0;
    }
    const double percent = std::floor(std::clamp(progress, 0.0, 1.0) * 100 + 1e-9);
    return QString::number(int(percent)) + u'%';
}
