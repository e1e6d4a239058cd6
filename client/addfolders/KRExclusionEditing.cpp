/*
 * Holds one process-wide factory for the exclusion editor, returned by reference so it can be
 * replaced; by default it wraps the panel controller's editor.
 */
#include "client/addfolders/KRExclusionEditing.h"

#include "client/dialogs/KRExclusionPanelController.h"

KRExclusionEditing::Factory& KRExclusionEditing::editorFactory()
{
    static Factory factory = defaultEditorFactory();
    return factory;
}

KRExclusionEditing::Factory KRExclusionEditing::defaultEditorFactory()
{
    return [] { return std::unique_ptr<KRExclusionEditing>(KRExclusionPanelController::controller()); };
}
