// The numbers the dialog application takes from the language resource
// module: dialog templates, the controls of each template, and strings.
#pragma once

namespace bmx::app {

// Dialog templates.
inline constexpr int kMainWindowTemplate = 28487;
inline constexpr int kClientConfigTemplate = 28470;
inline constexpr int kClientAssignmentsTemplate = 28483;
inline constexpr int kClientConflictsTemplate = 28484;
inline constexpr int kNameDialogTemplate = 28486;
inline constexpr int kAboutTemplate = 1017;

// Controls of the main window.
inline constexpr int kIdPageSelector = 1021;
inline constexpr int kIdPageFrame = 1022;
// The status line: the shared home, and whether there are unsaved changes.
inline constexpr int kIdStatusHome = 1050;
inline constexpr int kIdStatusChanges = 1051;

// Controls every page has.
inline constexpr int kIdConfigSelector = 1019;
inline constexpr int kIdOtherList = 1018;   // the items not in the configuration
inline constexpr int kIdMemberList = 1020;  // the items of the configuration
inline constexpr int kIdAddButton = 1030;
inline constexpr int kIdRemoveButton = 1032;
// The filter fields above 1018 / 1020 and the texts below them that count
// what each list shows (configuration and client assignments pages).
inline constexpr int kIdOtherFilter = 1041;
inline constexpr int kIdMemberFilter = 1042;
inline constexpr int kIdOtherCount = 1043;
inline constexpr int kIdMemberCount = 1044;
inline constexpr int kIdClientExplanation = 1045;  // assignments page: where the selected client's settings come from

// Configuration page.
inline constexpr int kIdNewButton = 1001;
inline constexpr int kIdDeleteButton = 1004;
inline constexpr int kIdOsSelector = 1034;
inline constexpr int kIdConfigNote = 1037;

// Conflict resolution page: the configuration's settings ...
inline constexpr int kIdConfigAdministrator = 1031;
inline constexpr int kIdConfigMandatory = 1033;
inline constexpr int kIdConfigShared = 1040;
inline constexpr int kIdConfigLocal = 1039;
inline constexpr int kIdConfigDownload = 1027;
// ... and those of the conflict resolution.
inline constexpr int kIdConflictAdministrator = 1028;
inline constexpr int kIdConflictMandatory = 1029;
inline constexpr int kIdConflictShared = 1024;
inline constexpr int kIdConflictLocal = 1038;
inline constexpr int kIdConflictDownload = 1026;

// Name dialog.
inline constexpr int kIdNameEdit = 1023;

// Strings.
inline constexpr int kStrRestore = 3;
inline constexpr int kStrMinimize = 4;
inline constexpr int kStrAbout = 5;
inline constexpr int kStrDiscardQuestion = 6;
inline constexpr int kStrConfigPageName = 1003;
inline constexpr int kStrAssignmentsPageName = 1006;
inline constexpr int kStrConflictsPageName = 1008;
inline constexpr int kStrOsUnknown = 1014;
inline constexpr int kStrDeleteQuestion = 1016;
inline constexpr int kStrNameHasComma = 1018;
inline constexpr int kStrNameReserved = 1019;
inline constexpr int kStrNameExists = 1020;
// Not in every module: a name the group file cannot hold as a section name
// (built-in English text when the module lacks it).
inline constexpr int kStrNameNotStorable = 1021;
// Asked after a save that someone else's change to the live files refused.
inline constexpr int kStrReloadQuestion = 1022;
// The status line; "%s" stands for the shared home.
inline constexpr int kStrStatusHome = 1040;
inline constexpr int kStrNoUnsavedChanges = 1041;
inline constexpr int kStrUnsavedChanges = 1042;
// A list's count: "%s of %s" (shown, total); built-in English when missing.
inline constexpr int kStrListCount = 1050;
// The start of the assignments page's explanation line: "%s (saved): " with the client's name.
inline constexpr int kStrExplanationLead = 1023;
inline constexpr int kStrAppTitle = 0xE000;
// The help file's name, in the module's language (admin_app.hpp).
inline constexpr int kStrHelpFile = 1090;

// The main window's icon.
inline constexpr int kIconMain = 2;

}  // namespace bmx::app
