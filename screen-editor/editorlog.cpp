/*
 * Defines the editor's logging category under the name tessary.editor.
 */
#include "editorlog.h"

Q_LOGGING_CATEGORY(lcEditor, "tessary.editor")
