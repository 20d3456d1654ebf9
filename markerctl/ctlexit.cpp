#include "ctlexit.h"

QString exitName(CtlExit code)
{
    switch (code) {
    case CtlExit::Success: return QStringLiteral("success");
    case CtlExit::MixedFailures: return QStringLiteral("failures");
    case CtlExit::Usage: return QStringLiteral("usage");
    case CtlExit::FileUnreadable: return QStringLiteral("file-unreadable");
    case CtlExit::FileInvalid: return QStringLiteral("file-invalid");
    case CtlExit::NoMarker: return QStringLiteral("no-marker");
    case CtlExit::UnknownDevice: return QStringLiteral("unknown-device");
    case CtlExit::OperationFailed: return QStringLiteral("operation-failed");
    case CtlExit::VerifyMismatch: return QStringLiteral("verify-mismatch");
    case CtlExit::NeedsPerson: return QStringLiteral("needs-person");
    case CtlExit::Aborted: return QStringLiteral("aborted");
    case CtlExit::OutputUnwritable: return QStringLiteral("output-unwritable");
    }
    return QStringLiteral("failure");
}

CtlExit exitFor(WorkflowResult result)
{
    switch (result) {
    case WorkflowResult::Success:
        return CtlExit::Success;
    case WorkflowResult::ConnectFailed: // also VerifyReadFailed: told apart by the caller
        return CtlExit::OperationFailed;
    case WorkflowResult::FileUnreadable:
        return CtlExit::FileUnreadable;
    case WorkflowResult::ImportFailed:
        return CtlExit::FileInvalid;
    case WorkflowResult::VerifyFlashFailed:
    case WorkflowResult::VerifyEepromDiffered:
    case WorkflowResult::VerifyConfigDiffered:
        return CtlExit::VerifyMismatch;
    case WorkflowResult::VerifyCrcExchangeFailed:
    case WorkflowResult::EraseFailed:
    case WorkflowResult::UpdateFailed:
    case WorkflowResult::ReadFailed:
    case WorkflowResult::SyncFailed:
    case WorkflowResult::Busy:
        return CtlExit::OperationFailed;
    }
    return CtlExit::OperationFailed;
}
