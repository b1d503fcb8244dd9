// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/TDspDe.h"

TDspDe::TDspDe(TSetDe* settings)
    : TDspGen(settings), settingsDe(settings), deBytesRef(settings->deBytes.data())
{
    ResetSettings();
}

void TDspDe::ResetSettings()
{
    TDspGen::ResetSettings();
    deState = 0;
    deFlags = {};
    deValues = settingsDe->deValues;
    deReal = settingsDe->deReal;
    deFlag = settingsDe->deFlag;
    deTailA = settingsDe->deTailA;
    deTailB = settingsDe->deTailB;
}
