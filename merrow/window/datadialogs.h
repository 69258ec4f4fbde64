// Data dialogs: dialogs whose controls are bound to text variables.
//
// An item (DATADIALOGITEM) ties one control id of a dialog template to one
// STRING variable, in practice the value of a HASH key. When the dialog is
// filled every item sets its control from its variable (ToControl); when the
// dialog ends with anything but Cancel every item writes its control back
// (FromControl). Every value is held as text: numbers as decimal text,
// selections as an index or as values joined by "|".
//
// This header holds the data side that needs no window: the item base, the
// push item, the item table of DATADIALOGBASE with its change callback and
// save flag, and the text forms the control kinds read and write. The window
// side (DATADIALOG, DATADIALOGPAGE, DATADIALOGBOX, the control items and the
// ready-made push actions) is in datadialogs_win32.h.
//
// Platform-neutral: no system headers. A dialog handle is the system's HWND,
// named here through its structure.
#pragma once

#include <stdint.h>

#include <vector>

#include "merrow/base/strings.h"

struct HWND__;
class CONTROL;
class HASH;
class HASHLIST;
class WSTRING;

// The items a dialog holds.
#define DATADIALOG_MAXITEMS 64
// The magic word of a push item: the letters P, U, S, H, the first highest.
#define DATADIALOGPUSH_MAGIC 0x50555348u
// The variables a sub-dialog item redirects to its private copies.
#define SUBDIALOG_MAXREDIRECT 32
// The id of the up-down control of a spin item: the edit's id plus this.
#define DATADIALOG_SPINIDOFFSET 55000
// The pages a box holds.
#define DATADIALOGBOX_MAXPAGES 16

// The enable rules a table holds.
#define DATADIALOG_MAXRULES 64

// Enable rule kinds (bits 0-11 of a rule's condition) and flags. Callers in
// the application, the call services and setup use the numbers as well.
#define DISABLEITEM_SET          0    // check box checked; edit not empty
#define DISABLEITEM_NOTSET       1    // check box not checked; edit empty
#define DISABLEITEM_EQUAL        2    // list entry or edit text equals the value (case ignored)
#define DISABLEITEM_NOTEQUAL     3    // ... differs from the value
#define DISABLEITEM_INDEX        5    // list index equals the number in the value
#define DISABLEITEM_NOTINDEX     6    // ... differs from it
#define DISABLEITEM_EXISTS       7    // the edit's text names an existing file or folder
#define DISABLEITEM_NOTEXISTS    8
#define DISABLEITEM_ISFOLDER     9    // the edit's text names an existing folder
#define DISABLEITEM_NOTFOLDER    10
#define DISABLEITEM_ALWAYS       11   // holds; needs no source
#define DISABLEITEM_NEVER        12   // never holds; needs no source
#define DISABLEITEM_KINDMASK     0xFFF
#define DISABLEITEM_HIDE         0x10000   // hide and show instead of disable and enable
#define DISABLEITEM_ALL          0x40000   // only while all rules of the target hold

// Notification codes that reach the enable rules.
#define DATADIALOG_NOTIFY_CLICKED   0       // button clicked
#define DATADIALOG_NOTIFY_SELCHANGE 1       // list or combo selection changed
#define DATADIALOG_NOTIFY_EDITCHANGE 0x300  // edit text changed (EN_CHANGE)

class DATADIALOGITEM {
public:
    int Id;               // the control id in the template
    STRING *pVariable;    // the bound variable (not owned)
    WSTRING *pWide;       // an entry's variable in wide mode (not owned); NULL
    void *pData;          // raw mirror of the value (not owned); NULL
    int pDataLength;      // its size in bytes (an entry in wide mode: characters)

    DATADIALOGITEM(int id, STRING *variable);
    // Sets the control from the variable; dialog: the dialog window.
    virtual void ToControl(HWND__ *dialog) = 0;   // 0
    // Writes the control back into the variable (and the mirror).
    virtual void FromControl() = 0;               // 1
    virtual ~DATADIALOGITEM();                    // 2

    // The raw mirror: FromControl also writes the value to data, of length
    // bytes (the width a kind accepts is checked there). NULL: none.
    void SetMirror(void *data, int length);

private:
    DATADIALOGITEM(const DATADIALOGITEM &);
    DATADIALOGITEM &operator=(const DATADIALOGITEM &);
};

// The action of a push item: user data, target id, the dialog window and
// the item's private parameter, which the action may change.
typedef void (*DATADIALOGPUSHFN)(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);

// A push button that runs an action on a private copy of its variable; the
// copy is written back only when the dialog is saved.
class DATADIALOGPUSH : public DATADIALOGITEM {
public:
    DATADIALOGPUSHFN Callback;
    intptr_t UserData;
    int TargetId;
    HWND__ *Hwnd;         // the dialog window ToControl saw
    STRING Parameter;     // the private copy of the variable
    uint32_t Magic;       // DATADIALOGPUSH_MAGIC

    // variable may be NULL (the parameter then starts and stays private).
    DATADIALOGPUSH(int id, STRING *variable, DATADIALOGPUSHFN callback, intptr_t userdata, int targetid);
    ~DATADIALOGPUSH() override;
    void ToControl(HWND__ *dialog) override;   // remembers the dialog, copies the variable
    void FromControl() override;               // copies the parameter back
    // Runs the action (the button was clicked).
    void Press();
};

// One enable rule: the target is disabled (or hidden) while the condition
// on the source holds. SourceId 0: no source (kinds 11 and 12).
struct DISABLEITEM {
    HWND__ *TargetDialog;
    int TargetId;
    HWND__ *SourceDialog;
    int SourceId;
    int Condition;   // kind | DISABLEITEM_HIDE | DISABLEITEM_ALL
    STRING Value;    // the comparison text or number (code page 1252)
    int Visited;     // scratch flag of one evaluation pass
};

// What a rule's source control is, as far as the rules look at it.
enum DATARULECLASS {
    DATARULE_MISSING = 0,   // no such control
    DATARULE_OTHER,         // a static, a push button, a plain combo box ...
    DATARULE_CHECK,         // check box (BS_CHECKBOX, BS_AUTOCHECKBOX, BS_3STATE)
    DATARULE_RADIO,         // radio button (BS_RADIOBUTTON, BS_AUTORADIOBUTTON)
    DATARULE_LIST,          // list box, drop-down list, drop-down combo
    DATARULE_EDIT,
};

// The state of a control that the rules read: the check state, the first
// selected list entry (index -1 and "" when none) or the edit's text.
struct DATARULECONTROL {
    DATARULECLASS Class;
    int Checked;
    int Index;
    STRING Text;
    DATARULECONTROL() : Class(DATARULE_MISSING), Checked(0), Index(-1), Text("") {}
};

// Whether the rule's kind holds for the source as read. A kind the source's
// class does not support is reported ("FALSE") and does not hold; a missing
// source is reported ("cdepend.IsValid()"); any other class does not hold.
// The kinds 7 to 10 ask the file system each time. 11 and 12 read nothing.
int DataRuleHolds(int condition, const STRING &value, const DATARULECONTROL &source);

class DATADIALOGBASE;
// The window side of the rules: the notifying control's id, reading a
// control, whether a control holds controls (WS_EX_CONTROLPARENT) and
// applying the outcome. datadialogs_win32.cpp has the system's; the host
// build has none that finds a control. Tests may register their own.
struct DATARULESYSTEM {
    int (*ControlId)(CONTROL *control);
    void (*ReadControl)(HWND__ *dialog, int id, DATARULECONTROL *out);
    int (*IsControlParent)(HWND__ *dialog, int id);
    // hide: show or hide the target (an edit's up-down control with it),
    // else enable or disable it.
    void (*Apply)(HWND__ *dialog, int id, int disable, int hide);
};
// Registers (NULL: the platform's); returns the set before.
const DATARULESYSTEM *DataRuleUseSystem(const DATARULESYSTEM *system);
// The platform's own (datadialogs_win32.cpp; the host's finds no control).
const DATARULESYSTEM *DataRulePlatformSystem();

// Called on every control notification: (data, dialog window, code, control).
typedef void (*DATADIALOGCHANGEFN)(void *data, HWND__ *dialog, int code, CONTROL *control);

// The data part of a data dialog: the items in the order added, the change
// callback and the save flag. It reaches its window through GetHwnd.
class DATADIALOGBASE {
public:
    DATADIALOGITEM **Items;   // Max entries, owned
    int Howmany;
    int Max;
    int NotifyCount;          // notifications that reached the rules; never reset
    DISABLEITEM *DisableItems;        // the rule table in use (own or a container's)
    DISABLEITEM OwnDisableItems[DATADIALOG_MAXRULES];
    int *DisableItemCount;            // the rule count in use
    int OwnDisableItemCount;
    DATADIALOGCHANGEFN ChangeCallback;
    void *ChangeCallbackData;
    int SaveEnabled;          // 0 after Cancel: FromControls writes nothing

    DATADIALOGBASE();
    // Rules in a table and count shared with others (the pages of a container).
    DATADIALOGBASE(DISABLEITEM *table, int *count);

    // ---- virtual slots, in their order ----------------------------------------------
    virtual HWND__ *GetHwnd() = 0;                                          // 0
    // The change callback, then (codes 0, 1, 0x300) the rules; 0.
    virtual int OnNotify(int code, CONTROL *control, intptr_t data);       // 1
    // Presses the first item with the id: 1; no item: 0. Id 9 (IDHELP) is
    // reported: help buttons go to the window's help handler.
    virtual int OnButton(int id);                                           // 2
    virtual ~DATADIALOGBASE();                                              // 3
    virtual void ToControls();                                              // 4
    virtual void FromControls();                                            // 5
    virtual void CancelSave();                                              // 6

    // Takes the item over. 1 when stored; a 65th is reported and deleted
    // (the caller handed it over and keeps no use of it), 0. NULL: 0.
    int AddItem(DATADIALOGITEM *item);
    void SetChangeCallback(DATADIALOGCHANGEFN callback, void *data);

    // Appends a rule to the table in use; a NULL dialog is this dialog's own
    // window. 1 when stored; a 65th is reported and not stored, 0.
    int AddDisableItem(HWND__ *targetdialog, int targetid, HWND__ *sourcedialog, int sourceid, int condition,
                       const char *value);
    int AddOwnDisableItem(int targetid, int sourceid, int condition, const char *value);
    // Whether the rule holds now (its source read anew).
    int EvaluateDisableItem(const DISABLEITEM &rule);
    // Applies the outcome to the rule's target in dialog.
    void ApplyDisable(HWND__ *dialog, const DISABLEITEM &rule, int disable, int hide);

private:
    // One pass of the rules for a notification of the control id.
    void EvaluateRules(int id);

    DATADIALOGBASE(const DATADIALOGBASE &);
    DATADIALOGBASE &operator=(const DATADIALOGBASE &);
};

// ---- text forms of the control kinds ------------------------------------------------------

// The check state a check item shows: bit -1 the variable's number itself
// (2: indeterminate), else 1 when that bit of it is set.
int DataCheckState(const STRING &value, int bit);
// The text a check item writes: bit -1 the state, else the variable's number
// with the bit set (state non-zero) or cleared; unsigned 32-bit decimal.
STRING DataCheckText(const STRING &value, int bit, int state);
// The number a check item mirrors (what DataCheckText writes, as a number).
uint32_t DataCheckNumber(const STRING &value, int bit, int state);
// Writes number into a raw mirror of width bytes: 4 (32 bits), 8 (64 bits,
// the high half 0) or, when allowbyte, 1. 0 for any other width (nothing
// written).
int DataWriteMirror(void *data, int width, uint32_t number, int allowbyte);
// Copies text into a mirror of size bytes, zeroed first, terminated.
void DataWriteTextMirror(void *data, int size, const char *text);

// The index a choice item selects for the variable: its number when it lies
// in 0..count-1, else -1 (no selection).
int DataChoiceIndex(const STRING &value, int count);

// 1 when value equals (ASCII case ignored) one of the "|"-separated fields of
// the variable's text.
int DataHashListMatches(const STRING &variable, const char *value);
// The value a hash-list record is matched by: its value key's value (the
// display key's when valuekey is NULL or empty).
STRING DataHashListValue(const HASH &record, const char *displaykey, const char *valuekey);
// Index of the first record whose display-key value equals text (ASCII case
// ignored); -1 when none.
int DataHashListFind(const HASHLIST &list, const char *displaykey, const char *text);
// The text a hash-list item writes for the selected entries' texts, in index
// order: each text, or with a value key the value-key value of the first
// record whose display value matches it; joined by "|" without a trailing
// "|". A text that no record matches is reported and left out.
STRING DataHashListText(const HASHLIST *list, const char *displaykey, const char *valuekey,
                        const std::vector<STRING> &selected);

// The save-file action's parameter: the first line ".ext|default name", the
// file types from the second line on.
struct SAVEFILEPARAMETER {
    STRING Extension;
    STRING DefaultName;
    STRING Types;
};
SAVEFILEPARAMETER SplitSaveFileParameter(const STRING &parameter);
// The first "|"-field of a text (the folder browser's title).
STRING DataFirstField(const STRING &text);
// The colour of a choose-colour parameter and the text of a chosen colour
// (unsigned decimal).
uint32_t DataColourFromText(const STRING &text);
STRING DataColourText(uint32_t colour);
// The key of a redirected variable's private copy: its address as "%p".
STRING SubDialogKey(const void *variable);
