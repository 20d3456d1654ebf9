#include "opsresult.h"

#include "bootlink.h"

QString operationErrorText(int code)
{
    switch (code) {
    case OpsResult::RangeOutsideImage:
        return QStringLiteral("Range outside the memory image");
    case OpsResult::NoProgress:
        return QStringLiteral("Request too small to make progress");
    default:
        return BootLink::errorText(code);
    }
}
