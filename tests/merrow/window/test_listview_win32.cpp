// LISTVIEW on real list views: rows by handle, cells, selection, sorting
// with the header arrow, fixed images, column sizing and the widths in the
// registry, and what a handle that is not in the list reports.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "frameworkres.h"
#include "iconcounter.h"
#include "guitest.h"
#include "listcontrolsres.h"
#include "merrow/window/controlicons_win32.h"
#include "merrow/window/listview.h"
#include "merrow/base/osys.h"
#include "merrow/window/window.h"

namespace {

// The width test passes this name to the list view and to REGISTRY, and TearDown builds the path
// of the key it deletes from the same constant, so a changed name still gets cleaned up.
const char *kRegistryApp = "OndelTestListView";

// Gives each test a fresh parent window. The lists are children of it and live in local variables
// of the test body, so they are gone before TearDown destroys the parent.
class ListViews : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        Parent.reset(new WINDOW(WS_POPUP, "lists", 0, 0, 500, 300, NULL, 0, 0, "OndelTestListParent", NULL));
        // A fatal failure here makes gtest skip the test body, so no test builds a list over an
        // invalid parent. TearDown still runs.
        ASSERT_TRUE(Parent->IsValid());
    }
    void TearDown() override {
        Parent.reset();
        // RegDeleteKeyA removes only a key without subkeys. The result is ignored because a test
        // that stored no widths leaves no key to delete.
        RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Software\\Arvex\\") + kRegistryApp).c_str());
        GUITEST::TearDown();
    }

    // A list view of three columns over the parent (style additions given).
    std::unique_ptr<LISTVIEW> MakeList(DWORD style = 0, int width = 400) {
        std::unique_ptr<LISTVIEW> list(new LISTVIEW(style, 0, 0, width, 200, Parent->hWnd, 10));
        EXPECT_TRUE(list->IsValid());
        // The widths add up to 300, which leaves room in the default view of 400. The auto-size
        // test depends on such a rest for its last column to fill.
        list->InsertColumn(0, "Name", 100);
        list->InsertColumn(1, "Number", 80);
        list->InsertColumn(2, "Note", 120);
        return list;
    }

    std::unique_ptr<WINDOW> Parent;
};

std::string Cell(LISTVIEW &list, int handle, int column) {
    STRING text = list.GetItemText(handle, column);
    // A STRING may come back without a buffer, and a std::string must not be built from NULL. An
    // empty cell and a missing handle therefore both read as "", and only the recorded asserts
    // tell them apart.
    return text.Buffer ? text.Buffer : "";
}

// The handles in row order.
std::vector<int> Order(LISTVIEW &list) {
    std::vector<int> handles;
    for (int i = 0; i < list.GetItemCount(); i++)
        handles.push_back(list.GetHandle(i, 1));
    return handles;
}

// Asks the control itself instead of the class's own getters, so the state checks do not depend on
// IsSelected or GetFocusedHandle. Only the two bits of the mask come back.
UINT State(LISTVIEW &list, int handle) {
    return (UINT)SendMessageA(list.hWnd, LVM_GETITEMSTATE, (WPARAM)list.FindHandle(handle, 1),
                              LVIS_SELECTED | LVIS_FOCUSED);
}

// Reads the arrow from the header control. The other format bits, such as the alignment, are
// masked off, so 0 means no arrow; the zeroed item also gives 0 if the message fails.
int HeaderFormat(LISTVIEW &list, int column) {
    HWND header = (HWND)SendMessageA(list.hWnd, LVM_GETHEADER, 0, 0);
    HDITEMA item = {};
    item.mask = HDI_FORMAT;
    SendMessageA(header, HDM_GETITEMA, (WPARAM)column, (LPARAM)&item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

// Comparison functions promise only the sign of their result, so the tests reduce it to -1, 0 or 1
// before comparing.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The sort callback is a plain function and cannot capture anything, so it leaves the context it
// was given here for the test to read.
LPARAM gSeenContext = 0;

// For the handles 2 and 5 this returns 3, a positive result, which puts 5 before 2. The difference
// fits an int because the test's handles are small.
int CALLBACK ByHandleDescending(LPARAM a, LPARAM b, LPARAM context) {
    gSeenContext = context;
    return (int)(b - a);
}

} // namespace

TEST_F(ListViews, RecordsFillTheirColumns) {
    auto list = MakeList();
    EXPECT_NE((HWND)NULL, list->ToolTip);
    DWORD style = (DWORD)GetWindowLongPtrA(list->hWnd, GWL_STYLE);
    // The mask takes all of LVS_TYPEMASK, not just the report bit: LVS_LIST contains the bit of
    // LVS_REPORT as well and would pass a test of that bit alone.
    EXPECT_EQ((DWORD)(WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS),
              style & (WS_CHILD | WS_TABSTOP | LVS_TYPEMASK | LVS_SHOWSELALWAYS));
    EXPECT_EQ(3, list->GetColumnCount());

    std::wstring long600(600, L'x');
    // A tab ends a cell, and columns the text does not reach stay empty. The cut of an overlong
    // cell applies to that cell alone: after 600 characters cut to 511, "short" still arrives in
    // column 1.
    struct CASE {
        int handle;
        std::wstring text;
        std::vector<std::string> cells;
    } cases[] = {
        {11, L"a\tb\tc", {"a", "b", "c"}},
        {12, L"a", {"a", "", ""}},
        {13, L"\tonly second", {"", "only second", ""}},
        {14, long600 + L"\tshort", {std::string(511, 'x'), "short", ""}},
    };
    for (const CASE &c : cases) {
        // Position -1 appends in a list that does not sort, so the returned row must be the last
        // one, counted after the insertion.
        int row = list->InsertRecordWide(c.handle, -1, c.text.c_str());
        EXPECT_EQ(list->GetItemCount() - 1, row) << c.handle;
        for (int col = 0; col < 3; col++)
            EXPECT_EQ(c.cells[col], Cell(*list, c.handle, col)) << "handle " << c.handle << " column " << col;
    }
    EXPECT_EQ(std::vector<int>({11, 12, 13, 14}), Order(*list));

    // The 8-bit form converts from the system code page; cells are cut to 511.
    list->InsertRecord(16, -1, "plain\tx");
    // The byte 0xE9 is an é only in some code pages; in 932, for one, it begins a two-byte
    // character. The check therefore runs only under 1252.
    if (GetACP() == 1252) {
        list->SetItemText(16, 1, "\xe9t\xe9");
        EXPECT_EQ("\xe9t\xe9", Cell(*list, 16, 1));
        // Reading the wide text shows that the byte was converted to U+00E9, which the 8-bit round
        // trip alone would not prove.
        EXPECT_EQ(std::wstring(L"\u00e9t\u00e9"), std::wstring(list->GetItemTextWide(16, 1).WStr()));
    }
    EXPECT_TRUE(list->SetItemText(16, 2, std::string(700, 'y').c_str()));
    EXPECT_EQ(std::string(511, 'y'), Cell(*list, 16, 2));

    // Handles stay with their records while row numbers move: 13 goes from row 2 to row 1 here and
    // must still be found.
    EXPECT_TRUE(list->DeleteRecord(12));
    EXPECT_FALSE(list->HasRecord(12));
    EXPECT_TRUE(list->HasRecord(13));
    EXPECT_EQ(std::vector<int>({11, 13, 14, 16}), Order(*list));
}

TEST_F(ListViews, ColumnsFollowTheRowTheListChose) {
    // A sorting list places each new row by its text: the other fields must
    // go to that row, not to the end of the list.
    auto list = MakeList(LVS_SORTASCENDING);
    // "delta" starts in row 0, "alpha" then takes row 0 and pushes it to row 1, and "charlie"
    // takes row 1 and pushes it to row 2. Cells written to the last row would land in delta's
    // record.
    list->InsertRecord(1, -1, "delta\t4\tfour");
    list->InsertRecord(2, -1, "alpha\t1\tone");
    list->InsertRecord(3, -1, "charlie\t3\tthree");
    EXPECT_EQ(std::vector<int>({2, 3, 1}), Order(*list));
    EXPECT_EQ("4", Cell(*list, 1, 1));
    EXPECT_EQ("one", Cell(*list, 2, 2));
    EXPECT_EQ("three", Cell(*list, 3, 2));
}

TEST_F(ListViews, CompareRowsTiesAndEmptyCells) {
    auto list = MakeList();
    list->InsertRecord(1, -1, "b\tz");
    list->InsertRecord(2, -1, "A\ty");
    list->InsertRecord(3, -1, "a\tx");
    list->InsertRecord(4, -1, "B");
    list->InsertRecord(5, -1, "c\t");
    list->InsertRecord(6, -1, "C\tq");
    // The signs are those expected from CompareRows for the records h1 and h2. In the last case
    // "b" against "A" gives 1 ascending, which order 1 turns into -1.
    struct CASE {
        int order, h1, h2, sign;
    } cases[] = {
        {0, 2, 1, -1},   // "A" < "b", case ignored
        {0, 2, 3, 1},    // a tie: the next column ("y" > "x") decides
        {1, 2, 3, -1},   // ... negated for descending
        {0, 1, 4, 0},    // a tie with a missing next cell: equal
        {0, 5, 6, 0},    // ... and with an empty one
        {1, 1, 2, -1},
    };
    for (const CASE &c : cases) {
        // CompareRows gets only two handles and the list, so it takes the order and column from
        // what the last Sort left there. This call must come before the direct comparison.
        list->Sort(c.order, 0);
        EXPECT_EQ(c.sign, Sign(LISTVIEW::CompareRows(c.h1, c.h2, (LPARAM)list.get())))
            << c.h1 << " vs " << c.h2 << " order " << c.order;
    }
    // Whole sorts; rows that compare equal come out in either order.
    list->Sort(0, 0);
    std::vector<int> asc = Order(*list);
    // Only the records 3 and 2 have a fixed place among equal first cells, because their second
    // cells "x" and "y" decide. The pairs 1, 4 and 5, 6 compare equal, so their order is not
    // checked.
    EXPECT_EQ(std::vector<int>({3, 2}), std::vector<int>(asc.begin(), asc.begin() + 2));
    list->Sort(1, 0);
    std::vector<int> desc = Order(*list);
    EXPECT_EQ(std::vector<int>({2, 3}), std::vector<int>(desc.end() - 2, desc.end()));
    list->Sort(0, 1);   // by the second column: "" < "q" < "x" < "y" < "z"
    std::vector<int> bysecond = Order(*list);
    // Records 4 and 5 have no text in this column and come first in either order, so only the last
    // four rows are compared.
    EXPECT_EQ(std::vector<int>({6, 3, 2, 1}), std::vector<int>(bysecond.end() - 4, bysecond.end()));
    // Both start at -1, a value neither may end with, so an output that is never written fails the
    // checks.
    int column = -1, order = -1;
    list->GetSortState(&column, &order);
    EXPECT_EQ(1, column);
    EXPECT_EQ(0, order);

    // A caller's function gets the caller's context.
    gSeenContext = 0;
    list->Sort(0, 0, &ByHandleDescending, 77);
    EXPECT_EQ(77, gSeenContext);
    // The callback compares the values it is handed, so this order also shows that those values
    // are the handles and not row numbers.
    EXPECT_EQ(std::vector<int>({6, 5, 4, 3, 2, 1}), Order(*list));
}

TEST_F(ListViews, SortArrowOnlyOnTheLastSortColumn) {
    // Each case sorts by column 0 and then by column 1, and lists the arrows left after the second
    // sort. Order 1 gives the down arrow; the case with 5 shows that another value counts as
    // ascending.
    struct CASE {
        int version;
        int firstorder, secondorder;
        int arrow0, arrow1;
    } cases[] = {
        {OSYS_WINDOWSVERSION_SYSTEM, 0, 1, 0, HDF_SORTDOWN},
        {OSYS_WINDOWSVERSION_SYSTEM, 1, 0, 0, HDF_SORTUP},
        {OSYS_WINDOWSVERSION_SYSTEM, 1, 5, 0, HDF_SORTUP},
        {3, 0, 1, 0, HDF_SORTDOWN},
        {2, 0, 1, 0, 0},   // before Windows XP: no arrows
    };
    for (const CASE &c : cases) {
        // The version is set before the list exists, so creation and sorting both run under it. It
        // is shared by the whole process, hence the restore at the end of the loop, which the
        // non-fatal EXPECT checks do not jump over.
        int saved = OSYS::SetWindowsVersion(c.version);
        auto list = MakeList();
        list->InsertRecord(1, -1, "x\t1");
        list->Sort(c.firstorder, 0);
        // The arrow must first appear on column 0; without this check, the later 0 there could not
        // show that the second sort removed it.
        EXPECT_EQ(c.version == 2 ? 0 : (c.firstorder == 1 ? HDF_SORTDOWN : HDF_SORTUP), HeaderFormat(*list, 0));
        list->Sort(c.secondorder, 1);
        EXPECT_EQ(c.arrow0, HeaderFormat(*list, 0)) << "version " << c.version;
        EXPECT_EQ(c.arrow1, HeaderFormat(*list, 1)) << "version " << c.version;
        EXPECT_EQ(0, HeaderFormat(*list, 2));
        OSYS::SetWindowsVersion(saved);
    }
}

TEST_F(ListViews, ItemStatesAndSelection) {
    auto list = MakeList();
    for (int h = 1; h <= 4; h++)
        list->InsertRecord(h * 10, -1, "row");
    const UINT S = LVIS_SELECTED, F = LVIS_FOCUSED;
    // The steps build on one another: each row of states is what the step and all those before it
    // leave, so they cannot be reordered. Kind 0 clears both bits, 1 selects without focus, 2
    // selects and leaves the focus bit alone, 3 focuses without selecting and 4 sets both.
    struct CASE {
        int handle, kind;
        std::vector<UINT> states;   // of 10, 20, 30, 40 afterwards
    } steps[] = {
        {20, 3, {0, F, 0, 0}},        // focused, not selected
        {10, 2, {S, F, 0, 0}},        // selected; the focus stays on 20
        {30, 7, {S, F, S, 0}},        // any other kind: as 2
        {40, 4, {S, 0, S, S | F}},    // both: the focus moves
        {40, 1, {S, 0, S, S}},        // selected, focus taken
        {10, 0, {0, 0, S, S}},        // neither
        {30, 0, {0, 0, 0, S}},
    };
    for (const CASE &c : steps) {
        EXPECT_TRUE(list->SetItemState(c.handle, c.kind));
        std::vector<UINT> states;
        for (int h = 1; h <= 4; h++)
            states.push_back(State(*list, h * 10));
        EXPECT_EQ(c.states, states) << "kind " << c.kind << " on " << c.handle;
    }
    // One row selected: the second selected handle is none.
    EXPECT_EQ(40, list->GetSelectedHandle(0));
    // The argument counts among the selected rows, not among all rows. With only 40 selected,
    // index 0 finds it and index 1 finds nothing.
    EXPECT_EQ(-1, list->GetSelectedHandle(1));
    // Kind 1 on 40 took the focus away and no other row received it, so no row has it now.
    EXPECT_EQ(-1, list->GetFocusedHandle());
    EXPECT_EQ(1, list->GetSelectedCount());
    EXPECT_TRUE(list->IsSelected(40));
    EXPECT_FALSE(list->IsSelected(10));

    list->SetItemState(20, 4);
    // Selected rows are counted from the top of the list, not in the order of selection: 20 comes
    // first although 40 was selected earlier.
    EXPECT_EQ(20, list->GetSelectedHandle(0));
    EXPECT_EQ(40, list->GetSelectedHandle(1));
    EXPECT_EQ(20, list->GetFocusedHandle());
    list->SelectAll();
    EXPECT_EQ(4, list->GetSelectedCount());
    EXPECT_EQ(30, list->GetSelectedHandle(2));

    list->SetMultiSelect(FALSE);
    // LVS_SINGLESEL has the opposite sense of the argument, so FALSE sets the bit and TRUE clears
    // it.
    EXPECT_TRUE(GetWindowLongPtrA(list->hWnd, GWL_STYLE) & LVS_SINGLESEL);
    list->SetMultiSelect(TRUE);
    EXPECT_FALSE(GetWindowLongPtrA(list->hWnd, GWL_STYLE) & LVS_SINGLESEL);
}

TEST_F(ListViews, MissingHandleIsReportedAndTouchesNoRow) {
    auto list = MakeList();
    list->InsertRecord(1, -1, "one\t1");
    list->InsertRecord(2, -1, "two\t2");
    // One row is selected and the other focused before the calls, so a state change that reached
    // every row would show at the end: kind 0 would clear both bits.
    list->SetItemState(1, 1);
    list->SetItemState(2, 3);
    AssertRecorder recorder;
    // The conditions are the literal texts of the asserts in the list view code, in the order they
    // fail, so rewording an assert there means changing this table. Three methods report twice:
    // the failed lookup first, then their own check of the row number.
    struct CASE {
        const char *what;
        std::function<void()> call;
        std::vector<std::string> conditions;
    } cases[] = {
        {"DeleteRecord", [&] { EXPECT_FALSE(list->DeleteRecord(99)); }, {"!mustfind || rc!=-1", "n!=-1"}},
        {"SetItemText", [&] { EXPECT_FALSE(list->SetItemText(99, 1, "x")); }, {"!mustfind || rc!=-1", "n!=-1"}},
        {"GetItemText", [&] { EXPECT_EQ("", Cell(*list, 99, 0)); }, {"!mustfind || rc!=-1"}},
        {"GetImage", [&] { EXPECT_EQ(-1, list->GetImage(99)); }, {"!mustfind || rc!=-1"}},
        {"IsSelected", [&] { EXPECT_FALSE(list->IsSelected(99)); }, {"!mustfind || rc!=-1", "n!=-1"}},
        {"EnsureVisible", [&] { EXPECT_FALSE(list->EnsureVisible(99, FALSE)); }, {"!mustfind || rc!=-1"}},
        // Row -1 would be every row: the states of the others stay.
        {"SetItemState 0", [&] { EXPECT_FALSE(list->SetItemState(99, 0)); }, {"!mustfind || rc!=-1"}},
        {"SetItemState 4", [&] { EXPECT_FALSE(list->SetItemState(99, 4)); }, {"!mustfind || rc!=-1"}},
        {"GetHandle", [&] { EXPECT_EQ(-1, list->GetHandle(5, 1)); }, {"!mustfind || ok"}},
        {"HasRecord", [&] { EXPECT_FALSE(list->HasRecord(99)); }, {}},
        {"FindHandle", [&] { EXPECT_EQ(-1, list->FindHandle(99, 0)); }, {}},
    };
    for (const CASE &c : cases) {
        // The reports are cleared for each case; otherwise those of the previous call would be
        // counted with this one's.
        recorder.Clear();
        c.call();
        std::vector<std::string> got;
        for (const RECORDEDASSERT &r : recorder.Reports())
            got.push_back(r.Condition);
        EXPECT_EQ(c.conditions, got) << c.what;
        // Only a failed search for a handle carries this text with the handle. GetHandle looks up
        // a row and fails on another condition, and the last two cases report nothing, so the list
        // may be empty here.
        if (!got.empty() && got[0] == "!mustfind || rc!=-1") {
            EXPECT_EQ("handle= 99\n", recorder.Reports()[0].Info) << c.what;
        }
    }
    EXPECT_EQ(std::vector<int>({1, 2}), Order(*list));
    EXPECT_EQ("1", Cell(*list, 1, 1));
    EXPECT_EQ((UINT)LVIS_SELECTED, State(*list, 1));
    EXPECT_EQ((UINT)LVIS_FOCUSED, State(*list, 2));
}

TEST_F(ListViews, FixedImages) {
    auto list = MakeList();
    list->InsertRecord(1, -1, "plain");
    {
        AssertRecorder recorder;
        // Without an image list made by CreateImageList there is nothing for an image number to
        // refer to, and the call is reported once.
        list->SetImage(1, 1);
        EXPECT_EQ(1u, recorder.CountOf("this->HasFixedImages"));
    }
    const int ids[2] = {IDI_FRAMEWORK_UNCHECKED, 0x70000 | IDI_FRAMEWORK_CHECKED};   // low 16 bits count
    // The final TRUE says that the ids name icons. The last call of this test passes FALSE and
    // meets the "imageisicon" assert.
    HIMAGELIST images = list->CreateImageList(16, 16, ids, 2, TRUE);
    ASSERT_NE((HIMAGELIST)NULL, images);
    EXPECT_EQ(images, list->ImageList);
    EXPECT_EQ(1, list->HasFixedImages);
    EXPECT_EQ(2, ImageList_GetImageCount(images));
    EXPECT_EQ((LRESULT)images, SendMessageA(list->hWnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    // The second argument of InsertRecord is the image number, where -1 stood for none. Numbers
    // follow the order of the ids, so 1 is the second icon.
    list->InsertRecord(2, 1, "checked");
    EXPECT_EQ(1, list->GetImage(2));
    EXPECT_TRUE(list->SetImage(2, 0));
    EXPECT_EQ(0, list->GetImage(2));

    // An icon that only the program module has is taken from there.
    {
        AssertRecorder recorder;
        const int programs[1] = {IDI_LISTS_PROGRAMONLY};
        EXPECT_EQ(1, list->AddIcons(images, 16, 16, programs, 1, TRUE));
        EXPECT_EQ(0u, recorder.Count());
        EXPECT_EQ(3, ImageList_GetImageCount(images));
    }

    AssertRecorder recorder;
    const int missing[1] = {12345};
    // The result 1 is not the number of icons added: the missing one is reported, yet the call
    // returns 1 and the list stays at 3 images.
    EXPECT_EQ(1, list->AddIcons(images, 16, 16, missing, 1, TRUE));
    EXPECT_EQ(1u, recorder.CountOf("hicon"));
    EXPECT_EQ(3, ImageList_GetImageCount(images));
    list->AddIcons(images, 16, 16, ids, 1, FALSE);
    EXPECT_EQ(1u, recorder.CountOf("imageisicon"));
}

TEST_F(ListViews, IconsFromTheResourceModuleThenTheProgram) {
    // The program module's own icon of an id, loaded past the resource module.
    auto programs = [](int id) {
        // Loaded without LR_SHARED, so the icon belongs to this function and must be destroyed.
        // The bits are taken before that and returned by value.
        HICON icon = (HICON)LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
        std::vector<BYTE> bits = IconBits(icon);
        if (icon)
            DestroyIcon(icon);
        return bits;
    };
    auto loaded = [](int id) {
        // An icon from CONTROLICONS::Load goes back through CONTROLICONS::Destroy, not through
        // DestroyIcon.
        HICON icon = CONTROLICONS::Load(id, 16, 16);
        std::vector<BYTE> bits = IconBits(icon);
        if (icon)
            CONTROLICONS::Destroy(icon);
        return bits;
    };
    // If the program's icon could not be read, two empty results would compare equal below and
    // prove nothing, so the test stops here.
    ASSERT_FALSE(programs(IDI_LISTS_PROGRAMONLY).empty());
    // Both modules have it: the resource module's (the checked box) wins.
    EXPECT_FALSE(loaded(IDI_LISTS_SHADOWED).empty());
    // The program's icon under the shared id has the picture of the unchecked box, which makes the
    // two sources distinguishable. The next check then shows that the loaded icon is not the
    // program's.
    EXPECT_EQ(loaded(IDI_FRAMEWORK_UNCHECKED), programs(IDI_LISTS_SHADOWED));
    EXPECT_NE(programs(IDI_LISTS_SHADOWED), loaded(IDI_LISTS_SHADOWED));
    // Only the program has it.
    EXPECT_EQ(programs(IDI_LISTS_PROGRAMONLY), loaded(IDI_LISTS_PROGRAMONLY));
    // Only the low 16 bits name the icon; neither module has 12345.
    EXPECT_EQ(programs(IDI_LISTS_PROGRAMONLY), loaded(0x30000 | IDI_LISTS_PROGRAMONLY));
    EXPECT_EQ((HICON)NULL, CONTROLICONS::Load(12345, 16, 16));
}

TEST_F(ListViews, IconsAddedInOneStepAreTheIconsAddedOneByOne) {
    // The images of a list filled in one step, straight from the resources
    // or from icons loaded first, against ImageList_AddIcon of each loaded
    // icon: the same images in the same order, a missing one taking no place.
    auto images = [](HIMAGELIST list) {
        std::vector<std::vector<BYTE>> all;
        for (int i = 0; i < ImageList_GetImageCount(list); i++) {
            // ImageList_GetIcon makes a new icon on each call, which the caller has to destroy.
            HICON icon = ImageList_GetIcon(list, i, ILD_NORMAL);
            all.push_back(IconBits(icon));
            if (icon)
                DestroyIcon(icon);
        }
        return all;
    };
    struct CASE {
        const char *What;
        std::vector<int> Ids;
    } cases[] = {
        {"both modules", {IDI_FRAMEWORK_UNCHECKED, IDI_LISTS_PROGRAMONLY, 0x70000 | IDI_FRAMEWORK_CHECKED,
                          IDI_LISTS_SHADOWED}},
        {"one", {IDI_FRAMEWORK_CHECKED}},
        {"a missing one in between", {IDI_FRAMEWORK_CHECKED, 12345, IDI_FRAMEWORK_UNCHECKED}},
    };
    auto list = MakeList();
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        // All the image lists of this test use the same size and colour format, so a difference in
        // the bits can come only from how the icons were added.
        HIMAGELIST one = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
        HIMAGELIST each = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
        for (int id : c.Ids) {
            // The reference list masks the id itself, while AddIcons below gets the full id and
            // has to ignore the high bits on its own.
            HICON icon = CONTROLICONS::Load(id & 0xFFFF, 16, 16);
            if (!icon)
                continue;
            // ImageList_AddIcon copies the picture, so the icon can be destroyed straight away.
            ImageList_AddIcon(each, icon);
            CONTROLICONS::Destroy(icon);
        }
        {
            AssertRecorder recorder; // the missing icon is reported
            EXPECT_EQ(1, list->AddIcons(one, 16, 16, c.Ids.data(), (int)c.Ids.size(), TRUE));
        }
        // Two empty lists would compare equal, so the reference must hold at least one image.
        ASSERT_GT(ImageList_GetImageCount(each), 0);
        EXPECT_EQ(images(each), images(one));

        // Icons loaded first go in together the same way.
        std::vector<HICON> loaded;
        for (int id : c.Ids)
            if (HICON icon = CONTROLICONS::Load(id & 0xFFFF, 16, 16))
                loaded.push_back(icon);
        HIMAGELIST strip = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
        // Unlike AddIcons, this returns the number of icons added. The icons stay the caller's and
        // are destroyed below.
        EXPECT_EQ((int)loaded.size(), CONTROLICONS::AddToImageList(strip, loaded.data(), (int)loaded.size(), 16, 16));
        EXPECT_EQ(images(each), images(strip));
        for (HICON icon : loaded)
            CONTROLICONS::Destroy(icon);
        ImageList_Destroy(one);
        ImageList_Destroy(each);
        ImageList_Destroy(strip);
    }
}

TEST_F(ListViews, AutoSizeGivesTheLastColumnItsContent) {
    auto list = MakeList(0, 480);
    list->InsertRecord(1, -1, "a fairly long first cell\tx\ty");
    // By header on its own, the last column would fill the rest of the view.
    list->SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER);
    int filling = list->GetColumnWidth(2);
    list->AutoSizeColumns(-1, TRUE);
    int last = list->GetColumnWidth(2);
    EXPECT_LT(last, filling);
    // Sizing by content directly gives the reference width that AutoSizeColumns must have reached
    // for the last column.
    list->SetColumnWidth(2, LVSCW_AUTOSIZE);
    EXPECT_EQ(list->GetColumnWidth(2), last);
    // The others by header and content: "Number" is wider than "x".
    int number = list->GetColumnWidth(1);
    list->SetColumnWidth(1, LVSCW_AUTOSIZE);
    EXPECT_GT(number, list->GetColumnWidth(1));
}

TEST_F(ListViews, ColumnWidthsInTheRegistry) {
    auto list = MakeList();
    list->SetColumnWidth(0, 120);
    list->SetColumnWidth(1, 80);
    list->SetColumnWidth(2, 200);
    EXPECT_EQ(1, list->StoreColumnWidth(kRegistryApp, "ListviewColWidths"));
    {
        REGISTRY registry(kRegistryApp);
        STRING stored;
        EXPECT_EQ(1, registry.ReadString("ListviewColWidths", stored));
        EXPECT_STREQ("120|80|200", stored.Buffer);
    }

    // An absent or empty field leaves its column alone: "30||70" keeps column 1 at 50. Sixty zeros
    // read as the width 0, so the text can be stretched to 63 or 64 characters without changing a
    // number. At 64 the whole value is refused, and even the 90 before the long field is not
    // applied.
    struct CASE {
        std::string value;
        int result;
        std::vector<int> widths;   // of the three columns afterwards, from 50, 50, 50
    } cases[] = {
        {"100|200", 1, {100, 200, 50}},
        {"120|80|200", 1, {120, 80, 200}},
        {"30||70", 1, {30, 50, 70}},
        {std::string(70, '1'), 0, {50, 50, 50}},                     // 70 characters: nothing
        {"90|" + std::string(60, '0'), 1, {90, 0, 50}},               // 63 characters fit
        {"90|" + std::string(60, '0') + "7", 0, {50, 50, 50}},        // 64 do not
    };
    for (const CASE &c : cases) {
        {
            REGISTRY registry(kRegistryApp);
            // If the write failed, the restore would read the value of the case before, so the
            // test stops.
            ASSERT_EQ(1, registry.Write("ListviewColWidths", c.value.c_str()));
        }
        // The widths of the case before are still set; going back to 50 makes an untouched column
        // recognisable.
        for (int i = 0; i < 3; i++)
            list->SetColumnWidth(i, 50);
        EXPECT_EQ(c.result, list->RestoreColumnWidths(kRegistryApp, "ListviewColWidths")) << c.value;
        std::vector<int> widths;
        for (int i = 0; i < 3; i++)
            widths.push_back(list->GetColumnWidth(i));
        EXPECT_EQ(c.widths, widths) << c.value;
    }
    EXPECT_EQ(0, list->RestoreColumnWidths(kRegistryApp, "NoSuchValue"));
}

TEST_F(ListViews, InPlaceOfAPlaceholder) {
    DIALOG dialog(IDD_LISTS_TEST, Parent->hWnd, GetModuleHandleA(NULL));
    ASSERT_TRUE(dialog.IsValid());
    HWND placeholder = GetDlgItem(dialog.hWnd, IDC_LISTS_LISTVIEW_PLACE);
    RECT place;
    // The rectangle is read first because the list's constructor destroys the placeholder.
    WINDOW(placeholder).GetWindowRect(&place);
    // The list takes over the placeholder's rectangle and its position among the dialog's
    // children, but answers to its own id, 60. The last argument names the control to replace.
    LISTVIEW list(dialog.hWnd, 60, 0, IDC_LISTS_LISTVIEW_PLACE);
    EXPECT_FALSE(IsWindow(placeholder));
    EXPECT_EQ(list.hWnd, GetDlgItem(dialog.hWnd, 60));
    RECT r;
    list.GetWindowRect(&r);
    EXPECT_EQ(place.left, r.left);
    EXPECT_EQ(place.top, r.top);
    EXPECT_EQ(place.right, r.right);
    EXPECT_EQ(place.bottom, r.bottom);
    EXPECT_TRUE(GetWindowLongPtrA(list.hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_EQ(SendMessageA(dialog.hWnd, WM_GETFONT, 0, 0), SendMessageA(list.hWnd, WM_GETFONT, 0, 0));
    // In the tab order where the placeholder was: after the check list's placeholder.
    EXPECT_EQ(GetDlgItem(dialog.hWnd, IDC_LISTS_CHECKLIST_PLACE), GetWindow(list.hWnd, GW_HWNDPREV));
}
