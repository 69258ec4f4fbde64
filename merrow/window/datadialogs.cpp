// Data dialogs: the data side (see datadialogs.h).
#include "merrow/window/datadialogs.h"

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osysfile.h"

// The help button's id.
#define DATADIALOG_IDHELP 9

// A consistency check that reports its text and yields whether it held.
static int Checked(int held, const char *condition, const char *file, int line) {
    // The result is handed back after the report, so callers can test it in an if and leave by
    // their own path.
    if (!held)
        AssertFailed(0, condition, file, line, NULL, 0);
    return held;
}
// The reported text is given apart from the condition, so it can differ from the expression
// tested. As a macro it reports the file and line of its use.
#define CHECKED(cond, text) Checked((cond) ? 1 : 0, text, __FILE__, __LINE__)

// ---- DATADIALOGITEM ---------------------------------------------------------------------------

DATADIALOGITEM::DATADIALOGITEM(int id, STRING *variable)
    : Id(id), pVariable(variable), pWide(NULL), pData(NULL), pDataLength(0) {}

DATADIALOGITEM::~DATADIALOGITEM() {}

// Without a buffer the length is forced to 0, so the two fields cannot disagree.
void DATADIALOGITEM::SetMirror(void *data, int length) {
    pData = data;
    pDataLength = data ? length : 0;
}

// ---- DATADIALOGPUSH ---------------------------------------------------------------------------

DATADIALOGPUSH::DATADIALOGPUSH(int id, STRING *variable, DATADIALOGPUSHFN callback, intptr_t userdata,
                               int targetid)
    : DATADIALOGITEM(id, variable), Callback(callback), UserData(userdata), TargetId(targetid), Hwnd(NULL),
      Magic(DATADIALOGPUSH_MAGIC) {}

DATADIALOGPUSH::~DATADIALOGPUSH() { Magic = 0; }

// The push works on Parameter, a value of its own: it is filled from the variable here, Press lets
// the callback change it, and FromControl writes it back. Until then the variable keeps its old
// value. The dialog is kept for the callback.
void DATADIALOGPUSH::ToControl(HWND__ *dialog) {
    Hwnd = dialog;
    if (pVariable)
        Parameter = *pVariable;
}

void DATADIALOGPUSH::FromControl() {
    if (pVariable)
        *pVariable = Parameter;
}

void DATADIALOGPUSH::Press() {
    // The constructor sets Magic and the destructor clears it. On any other value the callback is
    // not called.
    if (!CHECKED(Magic == DATADIALOGPUSH_MAGIC, "this->Magic==0x50555348"))
        return;
    if (Callback)
        Callback(UserData, TargetId, Hwnd, &Parameter);
}

// ---- enable rules ---------------------------------------------------------------------------------

namespace {
// While this is NULL, RuleSystem falls back to the platform's functions. It is looked up at each
// use, so a change applies from the next call on.
const DATARULESYSTEM *RegisteredRuleSystem = NULL;
const DATARULESYSTEM *RuleSystem() {
    return RegisteredRuleSystem ? RegisteredRuleSystem : DataRulePlatformSystem();
}
} // namespace

const DATARULESYSTEM *DataRuleUseSystem(const DATARULESYSTEM *system) {
    const DATARULESYSTEM *old = RegisteredRuleSystem;
    RegisteredRuleSystem = system;
    return old;
}

int DataRuleHolds(int condition, const STRING &value, const DATARULECONTROL &source) {
    int kind = condition & DISABLEITEM_KINDMASK;
    // These two kinds are settled before the source is looked at, because EvaluateDisableItem does
    // not read a source for them.
    if (kind == DISABLEITEM_ALWAYS)
        return 1;
    if (kind == DISABLEITEM_NEVER)
        return 0;
    if (!CHECKED(source.Class != DATARULE_MISSING, "cdepend.IsValid()"))
        return 0;
    const char *text = source.Text.Buffer ? source.Text.Buffer : "";
    const char *compare = value.Buffer ? value.Buffer : "";
    int valid = 1, holds = 0;
    switch (source.Class) {
    case DATARULE_CHECK:
    case DATARULE_RADIO:
        // Check boxes and radio buttons know just the set and not-set kinds. Another kind is a
        // mistake in the rule, which is reported below and counts as not held.
        if (kind == DISABLEITEM_SET)
            holds = source.Checked != 0;
        else if (kind == DISABLEITEM_NOTSET)
            holds = source.Checked == 0;
        else
            valid = 0;
        break;
    case DATARULE_LIST:
        if (kind == DISABLEITEM_EQUAL)
            holds = STRING(text).Equals(compare);
        else if (kind == DISABLEITEM_NOTEQUAL)
            holds = !STRING(text).Equals(compare);
        else if (kind == DISABLEITEM_INDEX)
            holds = source.Index == value.ToInt();
        else if (kind == DISABLEITEM_NOTINDEX)
            holds = source.Index != value.ToInt();
        else
            valid = 0;
        break;
    case DATARULE_EDIT:
        switch (kind) {
        case DISABLEITEM_SET: holds = *text != 0; break;
        case DISABLEITEM_NOTSET: holds = *text == 0; break;
        case DISABLEITEM_EQUAL: holds = STRING(text).Equals(compare); break;
        case DISABLEITEM_NOTEQUAL: holds = !STRING(text).Equals(compare); break;
        // An empty text names nothing (it is not the current folder).
        case DISABLEITEM_EXISTS: holds = *text && FILENAME(text).Exists(); break;
        // The negation covers the whole test, so an empty text satisfies this kind and the
        // not-a-folder kind below.
        case DISABLEITEM_NOTEXISTS: holds = !(*text && FILENAME(text).Exists()); break;
        case DISABLEITEM_ISFOLDER: holds = *text && FILENAME(text).IsDirectory(); break;
        case DISABLEITEM_NOTFOLDER: holds = !(*text && FILENAME(text).IsDirectory()); break;
        default: valid = 0; break;
        }
        break;
    default:
        // A control of any other class gives 0 without a report, unlike a known class with a kind
        // that does not suit it.
        return 0;
    }
    if (!valid) {
        AssertFailedInfo(0, "FALSE", __FILE__, __LINE__, 0, "condition %d, class %d", condition, (int)source.Class);
        return 0;
    }
    return holds;
}

// ---- DATADIALOGBASE ---------------------------------------------------------------------------

DATADIALOGBASE::DATADIALOGBASE()
    : Items(NULL), Howmany(0), Max(DATADIALOG_MAXITEMS), NotifyCount(0), DisableItems(OwnDisableItems),
      DisableItemCount(&OwnDisableItemCount), OwnDisableItemCount(0), ChangeCallback(NULL),
      ChangeCallbackData(NULL), SaveEnabled(1) {
    Items = new DATADIALOGITEM *[Max];
    for (int i = 0; i < Max; i++)
        Items[i] = NULL;
}

DATADIALOGBASE::DATADIALOGBASE(DISABLEITEM *table, int *count) : DATADIALOGBASE() {
    // Both pointers are needed, else the object's own table stays in use. A table passed in is not
    // freed here, so it must outlive this object, and it needs room for DATADIALOG_MAXRULES
    // entries, the limit that AddDisableItem checks against.
    if (table && count) {
        DisableItems = table;
        DisableItemCount = count;
    }
}

DATADIALOGBASE::~DATADIALOGBASE() {
    for (int i = Howmany - 1; i >= 0; i--) {
        delete Items[i];
        Items[i] = NULL;
    }
    delete[] Items;
    Items = NULL;
    Howmany = 0;
}

int DATADIALOGBASE::AddItem(DATADIALOGITEM *item) {
    if (!item)
        return 0;
    if (!CHECKED(Howmany < Max, "this->Howmany < this->Max")) {
        // The caller handed the item over: it is not kept, so it goes now.
        delete item;
        return 0;
    }
    // From here on the item belongs to the dialog, whose destructor deletes the items, the last
    // one added first.
    Items[Howmany++] = item;
    return 1;
}

void DATADIALOGBASE::SetChangeCallback(DATADIALOGCHANGEFN callback, void *data) {
    ChangeCallback = callback;
    ChangeCallbackData = data;
}

int DATADIALOGBASE::OnNotify(int code, CONTROL *control, intptr_t data) {
    (void)data;
    // The callback runs before the rules, so the rules see what it has changed in the controls.
    if (ChangeCallback)
        ChangeCallback(ChangeCallbackData, GetHwnd(), code, control);
    if (code == DATADIALOG_NOTIFY_CLICKED || code == DATADIALOG_NOTIFY_SELCHANGE ||
        code == DATADIALOG_NOTIFY_EDITCHANGE)
        EvaluateRules(RuleSystem()->ControlId ? RuleSystem()->ControlId(control) : 0);
    return 0;
}

int DATADIALOGBASE::AddDisableItem(HWND__ *targetdialog, int targetid, HWND__ *sourcedialog, int sourceid,
                                   int condition, const char *value) {
    if (!CHECKED(*DisableItemCount < DATADIALOG_MAXRULES, "this->DisableItemCount<ARRAYMAX(this->DisableItems)"))
        return 0;
    DISABLEITEM &rule = DisableItems[(*DisableItemCount)++];
    // A NULL dialog is replaced by this dialog's window as it is now, not when the rule is
    // evaluated. EvaluateRules compares these handles, so the window should exist before rules are
    // added.
    rule.TargetDialog = targetdialog ? targetdialog : GetHwnd();
    rule.TargetId = targetid;
    rule.SourceDialog = sourcedialog ? sourcedialog : GetHwnd();
    rule.SourceId = sourceid;
    rule.Condition = condition;
    rule.Value = value ? value : "";
    rule.Visited = 0;
    return 1;
}

int DATADIALOGBASE::AddOwnDisableItem(int targetid, int sourceid, int condition, const char *value) {
    return AddDisableItem(NULL, targetid, NULL, sourceid, condition, value);
}

int DATADIALOGBASE::EvaluateDisableItem(const DISABLEITEM &rule) {
    int kind = rule.Condition & DISABLEITEM_KINDMASK;
    DATARULECONTROL source;
    if (kind != DISABLEITEM_ALWAYS && kind != DISABLEITEM_NEVER && RuleSystem()->ReadControl)
        RuleSystem()->ReadControl(rule.SourceDialog, rule.SourceId, &source);
    return DataRuleHolds(rule.Condition, rule.Value, source);
}

void DATADIALOGBASE::ApplyDisable(HWND__ *dialog, const DISABLEITEM &rule, int disable, int hide) {
    if (RuleSystem()->Apply)
        RuleSystem()->Apply(dialog, rule.TargetId, disable, hide);
}

void DATADIALOGBASE::EvaluateRules(int id) {
    HWND__ *self = GetHwnd();
    int count = *DisableItemCount;
    // The count may live in a table shared with others, so it is capped before it is used as the
    // loop limit.
    if (count > DATADIALOG_MAXRULES)
        count = DATADIALOG_MAXRULES;
    for (int i = 0; i < count; i++)
        DisableItems[i].Visited = 0;
    NotifyCount++;
    // Checking a radio button unchecks the others of its group without a
    // notification of theirs: a radio's notification re-evaluates every
    // rule on a radio button.
    int notifierIsRadio = -1;
    for (int r = 0; r < count; r++) {
        DISABLEITEM &rule = DisableItems[r];
        if (rule.Visited)
            continue;
        // Rules without a source are set up by the first notification alone.
        if (rule.SourceId == 0 && NotifyCount > 1)
            continue;
        int taken = rule.SourceId == 0 || (rule.SourceDialog == self && rule.SourceId == id);
        if (!taken && RuleSystem()->ReadControl) {
            // The notifying control is read at most once per pass, when the first rule needs it;
            // -1 means not read yet.
            if (notifierIsRadio < 0) {
                DATARULECONTROL notifier;
                RuleSystem()->ReadControl(self, id, &notifier);
                notifierIsRadio = notifier.Class == DATARULE_RADIO;
            }
            if (notifierIsRadio) {
                DATARULECONTROL source;
                RuleSystem()->ReadControl(rule.SourceDialog, rule.SourceId, &source);
                taken = source.Class == DATARULE_RADIO;
            }
        }
        if (!taken)
            continue;
        int total = 0, holds = 0;
        // One taken rule brings in each rule with the same target, whatever its source, as the
        // state depends on all of them together. Visited keeps the outer loop from handling the
        // target again in this pass.
        for (int p = 0; p < count; p++) {
            DISABLEITEM &other = DisableItems[p];
            if (other.TargetDialog != rule.TargetDialog || other.TargetId != rule.TargetId)
                continue;
            other.Visited = 1;
            total++;
            if (EvaluateDisableItem(other))
                holds++;
        }
        // If two of three rules for a target hold, it is disabled, unless the rule that opened the
        // group has DISABLEITEM_ALL: then all three must hold. The flags of the other rules in the
        // group are not consulted here.
        int disable = holds > 0 && (holds == total || !(rule.Condition & DISABLEITEM_ALL));
        int hide = (rule.Condition & DISABLEITEM_HIDE) ||
                   (RuleSystem()->IsControlParent && RuleSystem()->IsControlParent(rule.TargetDialog, rule.TargetId));
        ApplyDisable(rule.TargetDialog, rule, disable, hide);
    }
}

int DATADIALOGBASE::OnButton(int id) {
    if (!CHECKED(id != DATADIALOG_IDHELP, "idc!=IDHELP"))
        return 0;
    for (int i = 0; i < Howmany; i++) {
        if (Items[i] && Items[i]->Id == id) {
            // An id that belongs to an item of another type is reported, yet still counts as
            // handled and returns 1. The first item with the id ends the search.
            DATADIALOGPUSH *push = dynamic_cast<DATADIALOGPUSH *>(Items[i]);
            if (push)
                push->Press();
            else
                AssertFailedInfo(0, "this->Magic==0x50555348", __FILE__, __LINE__, 0, "id %d", id);
            return 1;
        }
    }
    return 0;
}

void DATADIALOGBASE::ToControls() {
    HWND__ *dialog = GetHwnd();
    for (int i = 0; i < Howmany; i++)
        if (Items[i])
            Items[i]->ToControl(dialog);
}

void DATADIALOGBASE::FromControls() {
    // After CancelSave no item is asked to write back, so closing the dialog through this path
    // leaves the variables as they were.
    if (!SaveEnabled)
        return;
    for (int i = 0; i < Howmany; i++)
        if (Items[i])
            Items[i]->FromControl();
}

void DATADIALOGBASE::CancelSave() { SaveEnabled = 0; }

// ---- text forms ----------------------------------------------------------------------------------

static uint32_t NumberOf(const STRING &value) { return (uint32_t)value.ToInt(); }

int DataCheckState(const STRING &value, int bit) {
    // A negative bit means that the variable holds the state itself, not a set of flags, so the
    // number is passed on unchanged.
    if (bit < 0)
        return value.ToInt();
    if (bit > 31)
        return 0;
    // For the value 6, bit 1 gives 1 and bit 0 gives 0. Bits above 31 were turned away first,
    // since such a shift is undefined.
    return (NumberOf(value) & ((uint32_t)1 << bit)) ? 1 : 0;
}

uint32_t DataCheckNumber(const STRING &value, int bit, int state) {
    if (bit < 0)
        return (uint32_t)state;
    uint32_t n = NumberOf(value);
    if (bit > 31)
        return n;
    uint32_t mask = (uint32_t)1 << bit;
    // The other bits keep their values, so several check boxes can share one variable: from 6,
    // setting bit 0 gives 7 and clearing bit 1 gives 4.
    return state ? (n | mask) : (n & ~mask);
}

STRING DataCheckText(const STRING &value, int bit, int state) {
    return STRING((unsigned long)DataCheckNumber(value, bit, state));
}

int DataWriteMirror(void *data, int width, uint32_t number, int allowbyte) {
    if (!data)
        return 0;
    // The width must match the caller's variable exactly; another one writes nothing and returns
    // 0. Eight bytes are filled up with zeros, not with the sign, and one byte keeps the low 8
    // bits: 300 becomes 44.
    if (width == 4) {
        memcpy(data, &number, 4);
    } else if (width == 8) {
        uint64_t wide = number;
        memcpy(data, &wide, 8);
    } else if (width == 1 && allowbyte) {
        *(unsigned char *)data = (unsigned char)number;
    } else {
        return 0;
    }
    return 1;
}

void DataWriteTextMirror(void *data, int size, const char *text) {
    if (!data || size <= 0)
        return;
    memset(data, 0, (size_t)size);
    if (!text)
        return;
    // One byte is kept for the end: "abcdef" in a size of 4 becomes "abc" and a zero. The memset
    // has already cleared the rest, so no old text remains behind it.
    size_t n = strlen(text);
    if (n > (size_t)size - 1)
        n = (size_t)size - 1;
    memcpy(data, text, n);
}

int DataChoiceIndex(const STRING &value, int count) {
    int n = value.ToInt();
    return (n >= 0 && n < count) ? n : -1;
}

int DataHashListMatches(const STRING &variable, const char *value) {
    if (!value || variable.IsEmpty())
        return 0;
    const char *p = variable.Buffer;
    size_t vlen = strlen(value);
    for (;;) {
        const char *bar = strchr(p, '|');
        size_t len = bar ? (size_t)(bar - p) : strlen(p);
        // Whole fields are compared, not parts: in "ab|abc|d" the value "abc" passes over "ab" by
        // its length and matches the second field. The length test also saves building a STRING
        // for most misses.
        if (len == vlen) {
            STRING field(STRING(p).Left((int)len));
            if (field.Equals(value))
                return 1;
        }
        if (!bar)
            return 0;
        p = bar + 1;
    }
}

STRING DataHashListValue(const HASH &record, const char *displaykey, const char *valuekey) {
    // Without a value key the record is represented by its display text. A record without the key
    // gives an empty text.
    const char *key = (valuekey && *valuekey) ? valuekey : displaykey;
    const STRING *v = key ? record.Get(key) : NULL;
    return v ? *v : STRING("");
}

int DataHashListFind(const HASHLIST &list, const char *displaykey, const char *text) {
    if (!displaykey || !text)
        return -1;
    for (int i = 0; i < list.GetItemCount(); i++) {
        const HASH *rec = list.GetItem(i);
        const STRING *v = rec ? rec->Get(displaykey) : NULL;
        // With duplicate display texts the first record wins, so a later one cannot be reached by
        // its text.
        if (v && v->Buffer && v->Equals(text))
            return i;
    }
    return -1;
}

STRING DataHashListText(const HASHLIST *list, const char *displaykey, const char *valuekey,
                        const std::vector<STRING> &selected) {
    STRING out("");
    int mapped = valuekey && *valuekey;
    // If the list or display key is absent, this is reported and the selected texts are then
    // joined as they are.
    if (mapped) {
        // A value key maps through the list by its display key: both must be there.
        if (!CHECKED(list != NULL, "this->pInitHash") || !CHECKED(displaykey != NULL, "this->pInitHashKey"))
            mapped = 0;
    }
    for (const STRING &text : selected) {
        if (mapped) {
            int idx = DataHashListFind(*list, displaykey, text.Buffer ? text.Buffer : "");
            // A text that is not in the list is reported and adds neither a value nor a bar.
            if (idx < 0) {
                AssertFailedInfo(0, "idx>-1", __FILE__, __LINE__, 0, "%s", text.Buffer ? text.Buffer : "");
                continue;
            }
            out += DataHashListValue(*list->GetItem(idx), displaykey, valuekey).Buffer;
        } else if (text.Buffer) {
            out += text.Buffer;
        }
        out += "|";
    }
    // Each entry has added a bar after itself, so exactly one is taken off: "a|b|" becomes "a|b".
    // A bar that belongs to an empty last value stays.
    if (out.StrLen > 0 && out.Buffer[out.StrLen - 1] == '|')
        out = out.Left(out.StrLen - 1);
    return out;
}

SAVEFILEPARAMETER SplitSaveFileParameter(const STRING &parameter) {
    SAVEFILEPARAMETER r;
    r.Extension = "";
    r.DefaultName = "";
    r.Types = "";
    if (parameter.IsEmpty())
        return r;
    const char *text = parameter.Buffer;
    const char *nl = strchr(text, '\n');
    // The first line holds extension and default name, the rest the types.
    // "txt|report\r\nText|*.txt" gives "txt", "report" and "Text|*.txt". The CR is removed before
    // the bar is sought, so it does not end up in the name.
    STRING first = nl ? parameter.Left((int)(nl - text)) : parameter;
    if (first.StrLen > 0 && first.Buffer[first.StrLen - 1] == '\r')
        first = first.Left(first.StrLen - 1);
    const char *bar = strchr(first.Buffer ? first.Buffer : "", '|');
    if (bar) {
        r.Extension = first.Left((int)(bar - first.Buffer));
        // The first bar alone divides the line; later ones stay in the default name.
        r.DefaultName = STRING(bar + 1);
    } else {
        r.Extension = first;
    }
    if (nl)
        r.Types = STRING(nl + 1);
    return r;
}

STRING DataFirstField(const STRING &text) {
    if (text.IsEmpty())
        return STRING("");
    const char *bar = strchr(text.Buffer, '|');
    return bar ? text.Left((int)(bar - text.Buffer)) : text;
}

// The text is read as 64 bits because an unsigned colour can exceed the signed 32-bit range, such
// as 4294967295; the cast then keeps the low 32 bits.
uint32_t DataColourFromText(const STRING &text) { return (uint32_t)text.ToInt64(); }

STRING DataColourText(uint32_t colour) { return STRING((unsigned long)colour); }

// The key is the variable's address in text form: the same variable gives the same key while it
// lives. It means nothing in another run of the program, so it must not be stored.
STRING SubDialogKey(const void *variable) {
    STRING key;
    key.Printf("%p", variable);
    return key;
}
