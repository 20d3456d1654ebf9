#pragma once

#include <QtGlobal>

namespace CampaignCommon {

// The random sequence of a campaign's trial: the seed is spread so that neighbouring seeds
// differ. stream tells apart the kinds of trial a seed runs as (and the campaigns apart).
inline quint32 trialSeed(quint32 seed, quint64 stream)
{
    quint64 x = (quint64(seed) << 8) ^ stream ^ 0x9E3779B97F4A7C15ull;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return quint32(x);
}

} // namespace CampaignCommon
