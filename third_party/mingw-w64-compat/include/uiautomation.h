// The UI Automation provider interfaces JUCE 8's accessibility code implements, which mingw-w64 10's
// uiautomation headers lack (they have only the element providers). Taken from JUCE 7.0.5's
// juce_win32_ComInterfaces.h (Debian's juce-modules-source, GPLv3), where JUCE declared them for
// MinGW itself, moved into the global namespace where JUCE 8 looks for them and given mingw-w64's
// __uuidof declarations. The ids are checked against Microsoft's UIAutomationCore.idl in
// ../README.md, and the ids test compiles them against that table.
#pragma once

// mingw-w64 10's uiautomationcoreapi.h names a parameter `new`, which C++ cannot parse.
#pragma push_macro ("new")
#undef new
// The rename lasts only for the include below, and pop_macro then restores whatever new was
// before, including a macro a debug build may have set. It also reaches headers first read through
// that include, so code in them cannot use the new operator.
#define new newValue
#include_next <uiautomation.h>
#pragma pop_macro ("new")

#ifdef __cplusplus

// Supplies the enums, numeric ids and abstract COM interfaces with which a program exposes its
// controls to UI Automation clients such as screen readers. A provider object implements the
// interfaces that match a control's abilities; UI Automation asks for one by pattern id and then
// calls it through its virtual table. Method order, enum values and ids are therefore a binary
// contract with the system and cannot be renumbered or rearranged. Methods return an HRESULT and
// hand their result back through the last pointer argument. The text interfaces work as a pair:
// ITextProvider hands out ITextRangeProvider objects, on which the reading, moving and selecting
// is done.
struct UiaPoint
{
    double x;
    double y;
};

// Result type of IExpandCollapseProvider::get_ExpandCollapseState. A leaf node has nothing to
// expand, which is a different answer from Collapsed.
enum ExpandCollapseState
{
    ExpandCollapseState_Collapsed = 0,
    ExpandCollapseState_Expanded = 1,
    ExpandCollapseState_PartiallyExpanded = 2,
    ExpandCollapseState_LeafNode = 3
};

// Picks which end of a text range a call refers to. CompareEndpoints takes two of these, so the
// end of one range can be compared with the start of another.
enum TextPatternRangeEndpoint
{
    TextPatternRangeEndpoint_Start = 0,
    TextPatternRangeEndpoint_End = 1
};

// Step size for moving and expanding text ranges. The units run from small to large, but Format, a
// stretch of text with the same formatting, has no fixed size, although it sits between Character
// and Word.
enum TextUnit
{
    TextUnit_Character = 0,
    TextUnit_Format = 1,
    TextUnit_Word = 2,
    TextUnit_Line = 3,
    TextUnit_Paragraph = 4,
    TextUnit_Page = 5,
    TextUnit_Document = 6
};

// Tells a client how many separate ranges can be selected at once; returned by
// ITextProvider::get_SupportedTextSelection.
enum SupportedTextSelection
{
    SupportedTextSelection_None = 0,
    SupportedTextSelection_Single = 1,
    SupportedTextSelection_Multiple = 2
};

// No method below uses this type directly. It is the value behind UIA_CaretPositionAttributeId,
// which travels in the VARIANT of GetAttributeValue. It matters where a line wraps, as one text
// offset can then be both the end of a line and the beginning of the next.
enum CaretPosition
{
    CaretPosition_Unknown = 0,
    CaretPosition_EndOfLine = 1,
    CaretPosition_BeginningOfLine = 2
};

// Three states and not a BOOL, because a check box may be neither on nor off, for instance when it
// stands for a partly chosen group.
enum ToggleState
{
    ToggleState_Off = 0,
    ToggleState_On = 1,
    ToggleState_Indeterminate = 2
};

// Used in both directions by IWindowProvider: set through SetVisualState and read through
// get_WindowVisualState.
enum WindowVisualState
{
    WindowVisualState_Normal = 0,
    WindowVisualState_Maximized = 1,
    WindowVisualState_Minimized = 2
};

// Only read, through IWindowProvider::get_WindowInteractionState. A window held up by its own
// modal dialog reports BlockedByModalWindow, which differs from NotResponding.
enum WindowInteractionState
{
    WindowInteractionState_Running = 0,
    WindowInteractionState_Closing = 1,
    WindowInteractionState_ReadyForUserInteraction = 2,
    WindowInteractionState_BlockedByModalWindow = 3,
    WindowInteractionState_NotResponding = 4
};

// Tells a client whether to read a table along its rows or down its columns; see
// ITableProvider::get_RowOrColumnMajor.
enum RowOrColumnMajor
{
    RowOrColumnMajor_RowMajor = 0,
    RowOrColumnMajor_ColumnMajor = 1,
    RowOrColumnMajor_Indeterminate = 2
};

// The values do not run by size of movement, and "no movement" is 2, not 0: a zeroed variable
// means a large step back. To scroll down one small step only, pass NoAmount (2) for horizontal
// and SmallIncrement (4) for vertical.
enum ScrollAmount
{
    ScrollAmount_LargeDecrement = 0,
    ScrollAmount_SmallDecrement = 1,
    ScrollAmount_NoAmount = 2,
    ScrollAmount_LargeIncrement = 3,
    ScrollAmount_SmallIncrement = 4
};

#ifndef UIA_InvokePatternId
 // The ids fall in bands: 10000 for patterns, 20000 for events, 30000 for properties, 40000 for
 // text attributes and 50000 for control types. Each #ifndef leaves a macro that the system header
 // already defined untouched, but it cannot see an id declared as a constant.
 #define UIA_InvokePatternId (10000)
#endif
#ifndef UIA_SelectionPatternId
 #define UIA_SelectionPatternId (10001)
#endif
#ifndef UIA_ValuePatternId
 #define UIA_ValuePatternId (10002)
#endif
#ifndef UIA_RangeValuePatternId
 #define UIA_RangeValuePatternId (10003)
#endif
#ifndef UIA_ScrollPatternId
 #define UIA_ScrollPatternId (10004)
#endif
#ifndef UIA_ExpandCollapsePatternId
 #define UIA_ExpandCollapsePatternId (10005)
#endif
#ifndef UIA_GridPatternId
 #define UIA_GridPatternId (10006)
#endif
#ifndef UIA_GridItemPatternId
 #define UIA_GridItemPatternId (10007)
#endif
#ifndef UIA_WindowPatternId
 // The numbering skips from 10007 to 10009 here and has other gaps below, so an id must not be
 // worked out by counting on from its neighbour.
 #define UIA_WindowPatternId (10009)
#endif
#ifndef UIA_SelectionItemPatternId
 #define UIA_SelectionItemPatternId (10010)
#endif
#ifndef UIA_TablePatternId
 #define UIA_TablePatternId (10012)
#endif
#ifndef UIA_TableItemPatternId
 #define UIA_TableItemPatternId (10013)
#endif
#ifndef UIA_TextPatternId
 #define UIA_TextPatternId (10014)
#endif
#ifndef UIA_TogglePatternId
 #define UIA_TogglePatternId (10015)
#endif
#ifndef UIA_TransformPatternId
 #define UIA_TransformPatternId (10016)
#endif
#ifndef UIA_ScrollItemPatternId
 #define UIA_ScrollItemPatternId (10017)
#endif
#ifndef UIA_TextPattern2Id
 // Has its own id apart from UIA_TextPatternId, so a client asks for ITextProvider2 separately
 // from ITextProvider.
 #define UIA_TextPattern2Id (10024)
#endif
#ifndef UIA_StructureChangedEventId
 // Event ids begin here. A provider passes them when it raises an event, in contrast to pattern
 // ids, which clients ask it for.
 #define UIA_StructureChangedEventId (20002)
#endif
#ifndef UIA_MenuOpenedEventId
 #define UIA_MenuOpenedEventId (20003)
#endif
#ifndef UIA_AutomationFocusChangedEventId
 #define UIA_AutomationFocusChangedEventId (20005)
#endif
#ifndef UIA_MenuClosedEventId
 #define UIA_MenuClosedEventId (20007)
#endif
#ifndef UIA_LayoutInvalidatedEventId
 #define UIA_LayoutInvalidatedEventId (20008)
#endif
#ifndef UIA_Invoke_InvokedEventId
 #define UIA_Invoke_InvokedEventId (20009)
#endif
#ifndef UIA_SelectionItem_ElementSelectedEventId
 #define UIA_SelectionItem_ElementSelectedEventId (20012)
#endif
#ifndef UIA_Text_TextSelectionChangedEventId
 // Selection and content changes are separate events: moving the caret or selection belongs to
 // this one, editing the text to the next.
 #define UIA_Text_TextSelectionChangedEventId (20014)
#endif
#ifndef UIA_Text_TextChangedEventId
 #define UIA_Text_TextChangedEventId (20015)
#endif
#ifndef UIA_Window_WindowOpenedEventId
 #define UIA_Window_WindowOpenedEventId (20016)
#endif
#ifndef UIA_Window_WindowClosedEventId
 #define UIA_Window_WindowClosedEventId (20017)
#endif
#ifndef UIA_IsPeripheralPropertyId
 // Property ids begin here; a provider answers them with a VARIANT from its GetPropertyValue.
 #define UIA_IsPeripheralPropertyId (30150)
#endif
#ifndef UIA_FullDescriptionPropertyId
 #define UIA_FullDescriptionPropertyId (30159)
#endif
#ifndef UIA_IsDialogPropertyId
 #define UIA_IsDialogPropertyId (30174)
#endif
#ifndef UIA_IsReadOnlyAttributeId
 // Text attribute ids begin here. They are looked up on a text range, through FindAttribute and
 // GetAttributeValue, and not on the element as properties are.
 #define UIA_IsReadOnlyAttributeId (40015)
#endif
#ifndef UIA_CaretPositionAttributeId
 #define UIA_CaretPositionAttributeId (40038)
#endif
#ifndef UIA_ButtonControlTypeId
 // Control type ids begin here. An element reports one of them as its control type, which tells a
 // client what kind of control it is, while the patterns tell it what the control can do.
 #define UIA_ButtonControlTypeId (50000)
#endif
#ifndef UIA_CheckBoxControlTypeId
 #define UIA_CheckBoxControlTypeId (50002)
#endif
#ifndef UIA_ComboBoxControlTypeId
 #define UIA_ComboBoxControlTypeId (50003)
#endif
#ifndef UIA_EditControlTypeId
 #define UIA_EditControlTypeId (50004)
#endif
#ifndef UIA_HyperlinkControlTypeId
 #define UIA_HyperlinkControlTypeId (50005)
#endif
#ifndef UIA_ImageControlTypeId
 #define UIA_ImageControlTypeId (50006)
#endif
#ifndef UIA_ListItemControlTypeId
 #define UIA_ListItemControlTypeId (50007)
#endif
#ifndef UIA_ListControlTypeId
 #define UIA_ListControlTypeId (50008)
#endif
#ifndef UIA_MenuBarControlTypeId
 #define UIA_MenuBarControlTypeId (50010)
#endif
#ifndef UIA_MenuItemControlTypeId
 #define UIA_MenuItemControlTypeId (50011)
#endif
#ifndef UIA_ProgressBarControlTypeId
 #define UIA_ProgressBarControlTypeId (50012)
#endif
#ifndef UIA_RadioButtonControlTypeId
 #define UIA_RadioButtonControlTypeId (50013)
#endif
#ifndef UIA_ScrollBarControlTypeId
 #define UIA_ScrollBarControlTypeId (50014)
#endif
#ifndef UIA_SliderControlTypeId
 #define UIA_SliderControlTypeId (50015)
#endif
#ifndef UIA_TextControlTypeId
 #define UIA_TextControlTypeId (50020)
#endif
#ifndef UIA_ToolTipControlTypeId
 #define UIA_ToolTipControlTypeId (50022)
#endif
#ifndef UIA_TreeControlTypeId
 #define UIA_TreeControlTypeId (50023)
#endif
#ifndef UIA_TreeItemControlTypeId
 #define UIA_TreeItemControlTypeId (50024)
#endif
#ifndef UIA_CustomControlTypeId
 #define UIA_CustomControlTypeId (50025)
#endif
#ifndef UIA_GroupControlTypeId
 #define UIA_GroupControlTypeId (50026)
#endif
#ifndef UIA_DataItemControlTypeId
 #define UIA_DataItemControlTypeId (50029)
#endif
#ifndef UIA_WindowControlTypeId
 #define UIA_WindowControlTypeId (50032)
#endif
#ifndef UIA_HeaderControlTypeId
 #define UIA_HeaderControlTypeId (50034)
#endif
#ifndef UIA_HeaderItemControlTypeId
 #define UIA_HeaderItemControlTypeId (50035)
#endif
#ifndef UIA_TableControlTypeId
 #define UIA_TableControlTypeId (50036)
#endif

// In Microsoft's UIAutomationCore.idl; mingw-w64 10 lacks it.
struct IRawElementProviderHwndOverride;
// Lets a provider stand in for a child window: the system asks it for the provider to use for that
// window's handle.
__CRT_UUID_DECL (IRawElementProviderHwndOverride, 0x1d5df27c, 0x8947, 0x4425, 0xb8,0xd9, 0x79,0x78,0x7b,0xb4,0x60,0xb8)
struct IRawElementProviderHwndOverride : public IUnknown
{
public:
    // The annotation allows a null result, which means that there is no override for hwnd.
    virtual HRESULT STDMETHODCALLTYPE GetOverrideProviderForHwnd (HWND hwnd, __RPC__deref_out_opt IRawElementProviderSimple** pRetVal) = 0;
};

// For controls that show or hide their content, such as combo boxes and tree items. As in every
// interface here, the first three table slots come from IUnknown, so Expand is slot 3 and Collapse
// slot 4, counting from 0.
struct IExpandCollapseProvider;
__CRT_UUID_DECL (IExpandCollapseProvider, 0xd847d3a5, 0xcab0, 0x4a98, 0x8c,0x32,0xec,0xb4,0x5c,0x59,0xad,0x24)
struct IExpandCollapseProvider : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
    virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState (__RPC__out ExpandCollapseState * pRetVal) = 0;
};

// Describes one cell by its place in a grid, while IGridProvider describes the grid as a whole.
struct IGridItemProvider;
__CRT_UUID_DECL (IGridItemProvider, 0xd02541f1, 0xfb81, 0x4d64, 0xae,0x32,0xf5,0x20,0xf8,0xa6,0xdb,0xd1)
struct IGridItemProvider : public IUnknown
{
public:
    // Rows and columns count from 0. A cell in the third row that is two columns wide reports row
    // 2, row span 1 and column span 2.
    virtual HRESULT STDMETHODCALLTYPE get_Row (__RPC__out int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Column (__RPC__out int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowSpan (__RPC__out int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnSpan (__RPC__out int* pRetVal) = 0;
    // Returns the grid's element provider and not an IGridProvider; a client gets the grid pattern
    // from that element.
    virtual HRESULT STDMETHODCALLTYPE get_ContainingGrid (__RPC__deref_out_opt IRawElementProviderSimple * *pRetVal) = 0;
};

struct IGridProvider;
__CRT_UUID_DECL (IGridProvider, 0xb17d6187, 0x0907, 0x464b, 0xa1,0x68,0x0e,0xf1,0x7a,0x15,0x72,0xb1)
struct IGridProvider : public IUnknown
{
public:
    // row and column count from 0, so with a row count of 3 the valid rows are 0 to 2.
    virtual HRESULT STDMETHODCALLTYPE GetItem (int row, int column, __RPC__deref_out_opt IRawElementProviderSimple** pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowCount (__RPC__out int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnCount (__RPC__out int* pRetVal) = 0;
};

// Adds header lookup for a single cell. It derives from IUnknown and not from IGridItemProvider,
// so a table cell that offers both has to implement the two interfaces side by side.
struct ITableItemProvider;
__CRT_UUID_DECL (ITableItemProvider, 0xb9734fa6, 0x771f, 0x4d78, 0x9c,0x90,0x25,0x17,0x99,0x93,0x49,0xcd)
struct ITableItemProvider : public IUnknown
{
public:
    // A SAFEARRAY carries its own length, which is why there is no count argument. The array is
    // created by the provider and passes to the caller, who destroys it.
    virtual HRESULT STDMETHODCALLTYPE GetRowHeaderItems (SAFEARRAY** pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColumnHeaderItems (SAFEARRAY** pRetVal) = 0;
};

// The headers of the whole table, where ITableItemProvider gives those of one cell. It too is
// separate from the grid interface that supplies the row and column counts.
struct ITableProvider;
__CRT_UUID_DECL (ITableProvider, 0x9c860395, 0x97b3, 0x490a, 0xb5,0x2a,0x85,0x8c,0xc2,0x2a,0xf1,0x66)
struct ITableProvider : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE GetRowHeaders (SAFEARRAY** pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColumnHeaders (SAFEARRAY** pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowOrColumnMajor (RowOrColumnMajor* pRetVal) = 0;
};

struct IInvokeProvider;
__CRT_UUID_DECL (IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4,0xd3,0xec,0xcb,0xe7,0x75,0x99,0xa2)
struct IInvokeProvider : public IUnknown
{
public:
    // For controls with a single action and no lasting state, such as push buttons; a control that
    // stays on or off uses IToggleProvider.
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

// For numeric values within limits, such as sliders; text values go through IValueProvider.
struct IRangeValueProvider;
__CRT_UUID_DECL (IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf,0xe1,0x2b,0xe7,0x27,0x4b,0x3d,0x33)
struct IRangeValueProvider : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE SetValue (double val) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value (__RPC__out double* pRetVal) = 0;
    // BOOL is a 32-bit integer and not a C++ bool, so an implementation writes TRUE or FALSE
    // through a pointer of exactly this type.
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly (__RPC__out BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Maximum (__RPC__out double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Minimum (__RPC__out double* pRetVal) = 0;
    // The large step comes before the small one. The two have the same signature, so swapping them
    // would still compile but give clients the wrong steps.
    virtual HRESULT STDMETHODCALLTYPE get_LargeChange (__RPC__out double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SmallChange (__RPC__out double* pRetVal) = 0;
};

struct ISelectionProvider;
__CRT_UUID_DECL (ISelectionProvider, 0xfb8b03af, 0x3bdf, 0x48d4, 0xbd,0x36,0x1a,0x65,0x79,0x3b,0xe1,0x68)
struct ISelectionProvider : public IUnknown
{
public:
    // Returns the selected elements as an array even when only one can be selected; with nothing
    // selected there are no elements to list.
    virtual HRESULT STDMETHODCALLTYPE GetSelection (__RPC__deref_out_opt SAFEARRAY * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanSelectMultiple (__RPC__out BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelectionRequired (__RPC__out BOOL * pRetVal) = 0;
};

// Extends ISelectionProvider by inheritance, so one object serves both. Its QueryInterface has to
// answer to both ids. The three inherited methods fill slots 3 to 5, so get_FirstSelectedItem is
// slot 6.
struct ISelectionProvider2;
__CRT_UUID_DECL (ISelectionProvider2, 0x14f68475, 0xee1c, 0x44f6, 0xa8,0x69,0xd2,0x39,0x38,0x1f,0x0f,0xe7)
struct ISelectionProvider2 : public ISelectionProvider
{
    virtual HRESULT STDMETHODCALLTYPE get_FirstSelectedItem (IRawElementProviderSimple * *retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LastSelectedItem (IRawElementProviderSimple * *retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentSelectedItem (IRawElementProviderSimple * *retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ItemCount (int* retVal) = 0;
};

// Implemented by the item, while ISelectionProvider is implemented by the container that holds it.
struct ISelectionItemProvider;
__CRT_UUID_DECL (ISelectionItemProvider, 0x2acad808, 0xb2d4, 0x452d, 0xa4,0x07,0x91,0xff,0x1a,0xd1,0x67,0xb2)
struct ISelectionItemProvider : public IUnknown
{
public:
    // Replaces the current selection with this item, whereas AddToSelection keeps the other items
    // selected.
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelected (__RPC__out BOOL * pRetVal) = 0;
    // Leads from the item back to the container, returned as an element provider and not as an
    // ISelectionProvider.
    virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer (__RPC__deref_out_opt IRawElementProviderSimple * *pRetVal) = 0;
};

// Represents a span of text with two movable endpoints. Clients keep such objects and change them
// in place, so each one needs its own state and has to cope with text that has been edited since
// it was made.
struct ITextRangeProvider;
__CRT_UUID_DECL (ITextRangeProvider, 0x5347ad7b, 0xc355, 0x46f8, 0xaf,0xf5,0x90,0x90,0x33,0x58,0x2f,0x63)
struct ITextRangeProvider : public IUnknown
{
public:
    // Gives an independent copy, so that a client can move one range without disturbing the other.
    virtual HRESULT STDMETHODCALLTYPE Clone (__RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare (__RPC__in_opt ITextRangeProvider * range, __RPC__out BOOL * pRetVal) = 0;
    // The result is a signed position: negative if this range's endpoint comes first, 0 if the two
    // are at the same place, positive if it comes later.
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints (TextPatternRangeEndpoint endpoint, __RPC__in_opt ITextRangeProvider * targetRange, TextPatternRangeEndpoint targetEndpoint, __RPC__out int* pRetVal) = 0;
    // Changes this range itself: with the caret inside a word, TextUnit_Word makes the range cover
    // the whole word.
    virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit (TextUnit unit) = 0;
    // Searches inside this range only. A null result means that nothing matched, which is not an
    // error. backward makes the search run from the end.
    virtual HRESULT STDMETHODCALLTYPE FindAttribute (TEXTATTRIBUTEID attributeId, VARIANT val, BOOL backward, __RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindText (__RPC__in BSTR text, BOOL backward, BOOL ignoreCase, __RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue (TEXTATTRIBUTEID attributeId, __RPC__out VARIANT * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles (__RPC__deref_out_opt SAFEARRAY * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement (__RPC__deref_out_opt IRawElementProviderSimple * *pRetVal) = 0;
    // A maxLength of -1 asks for all the text, so it must not be taken for a plain length. The
    // caller frees the returned BSTR.
    virtual HRESULT STDMETHODCALLTYPE GetText (int maxLength, __RPC__deref_out_opt BSTR* pRetVal) = 0;
    // Returns the number of units really moved, which may be smaller than count near the ends of
    // the text: asked for 5 words with 3 left, the answer is 3. A negative count moves backwards,
    // and the result has the same sign.
    virtual HRESULT STDMETHODCALLTYPE Move (TextUnit unit, int count, __RPC__out int* pRetVal) = 0;
    // Moves just one end and leaves the other, unless the ends would cross; then both land on the
    // same spot and the range becomes empty.
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit (TextPatternRangeEndpoint endpoint, TextUnit unit, int count, __RPC__out int* pRetVal) = 0;
    // Puts an endpoint exactly where an endpoint of the other range is, so there is no unit or
    // count to report back.
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange (TextPatternRangeEndpoint endpoint, __RPC__in_opt ITextRangeProvider * targetRange, TextPatternRangeEndpoint targetEndpoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    // alignToTop chooses the edge of the view that the text is brought to: the top if TRUE, the
    // bottom if FALSE.
    virtual HRESULT STDMETHODCALLTYPE ScrollIntoView (BOOL alignToTop) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChildren (__RPC__deref_out_opt SAFEARRAY * *pRetVal) = 0;
};

// The entry point to a control's text. Its methods return ranges; reading or changing the
// selection through them happens in ITextRangeProvider.
struct ITextProvider;
__CRT_UUID_DECL (ITextProvider, 0x3589c92c, 0x63f3, 0x4367, 0x99,0xbb,0xad,0xa6,0x53,0xb7,0x7c,0xf2)
struct ITextProvider : public IUnknown
{
public:
    // Returns an array of text ranges, while the method of the same name in ISelectionProvider
    // returns an array of elements.
    virtual HRESULT STDMETHODCALLTYPE GetSelection (__RPC__deref_out_opt SAFEARRAY * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges (__RPC__deref_out_opt SAFEARRAY * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromChild (__RPC__in_opt IRawElementProviderSimple * childElement, __RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
    // The point is passed by value in screen coordinates, so UiaPoint has to remain exactly two
    // doubles for the call to match.
    virtual HRESULT STDMETHODCALLTYPE RangeFromPoint (UiaPoint point, __RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange (__RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection (__RPC__out SupportedTextSelection * pRetVal) = 0;
};

// Adds to ITextProvider, whose six methods fill slots 3 to 8, so RangeFromAnnotation is slot 9.
struct ITextProvider2;
__CRT_UUID_DECL (ITextProvider2, 0x0dc5e6ed, 0x3e16, 0x4bf1, 0x8f,0x9a,0xa9,0x79,0x87,0x8b,0xc1,0x95)
struct ITextProvider2 : public ITextProvider
{
public:
    virtual HRESULT STDMETHODCALLTYPE RangeFromAnnotation (__RPC__in_opt IRawElementProviderSimple * annotationElement, __RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
    // Has two results: the caret as an empty range, and isActive, which says whether the text
    // control has the keyboard focus.
    virtual HRESULT STDMETHODCALLTYPE GetCaretRange (__RPC__out BOOL * isActive, __RPC__deref_out_opt ITextRangeProvider * *pRetVal) = 0;
};

struct IToggleProvider;
__CRT_UUID_DECL (IToggleProvider, 0x56d00bd0, 0xc4f4, 0x433c, 0xa8,0x36,0x1a,0x52,0xa5,0x7e,0x08,0x92)
struct IToggleProvider : public IUnknown
{
public:
    // Takes no target state: it steps to the next one, so a client that wants a certain state
    // reads get_ToggleState and may have to call this more than once.
    virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ToggleState (__RPC__out ToggleState * pRetVal) = 0;
};

// For elements that can be moved, sized or turned. The three get_Can methods tell a client
// beforehand which of the actions will work.
struct ITransformProvider;
__CRT_UUID_DECL (ITransformProvider, 0x6829ddc4, 0x4f91, 0x4ffa, 0xb8,0x6f,0xbd,0x3e,0x29,0x87,0xcb,0x4c)
struct ITransformProvider : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE Move (double x, double y) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resize (double width, double height) = 0;
    virtual HRESULT STDMETHODCALLTYPE Rotate (double degrees) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanMove (__RPC__out BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanResize (__RPC__out BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanRotate (__RPC__out BOOL * pRetVal) = 0;
};

// For values expressed as text; a slider's number belongs to IRangeValueProvider.
struct IValueProvider;
__CRT_UUID_DECL (IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1,0x74,0x7d,0xf7,0x3a,0xdb,0xf6,0x4a)
struct IValueProvider : public IUnknown
{
public:
    // The string types differ by direction: SetValue borrows a plain wide string for the length of
    // the call, while get_Value returns a newly allocated BSTR that the caller frees.
    virtual HRESULT STDMETHODCALLTYPE SetValue (__RPC__in LPCWSTR val) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value (__RPC__deref_out_opt BSTR * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly (__RPC__out BOOL * pRetVal) = 0;
};

// Implemented for top-level windows and dialogs. Visual state and interaction state are separate
// questions: a minimised window can still be ready for input.
struct IWindowProvider;
__CRT_UUID_DECL (IWindowProvider, 0x987df77b, 0xdb06, 0x4d77, 0x8f,0x8a,0x86,0xa9,0xc3,0xbb,0x90,0xb9)
struct IWindowProvider : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE SetVisualState (WindowVisualState state) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // milliseconds is the longest time to wait, and the BOOL tells whether the window became idle
    // before it ran out.
    virtual HRESULT STDMETHODCALLTYPE WaitForInputIdle (int milliseconds, __RPC__out BOOL* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanMaximize (__RPC__out BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanMinimize (__RPC__out BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsModal (__RPC__out BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowVisualState (__RPC__out WindowVisualState * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowInteractionState (__RPC__out WindowInteractionState * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsTopmost (__RPC__out BOOL * pRetVal) = 0;
};

// For containers whose content is larger than their view. Positions and view sizes are
// percentages, so clients need not know the size of the content in pixels.
struct IScrollProvider;
__CRT_UUID_DECL (IScrollProvider, 0xb38b8077, 0x1fc3, 0x42a5, 0x8c,0xae,0xd4,0x0c,0x22,0x15,0x05,0x5a)
struct IScrollProvider : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE Scroll (ScrollAmount horizontalAmount, ScrollAmount verticalAmount) = 0;
    // Each value runs from 0 to 100, and -1 (UIA_ScrollPatternNoScroll) leaves that direction
    // alone: (-1, 50) goes to the middle vertically without moving sideways.
    virtual HRESULT STDMETHODCALLTYPE SetScrollPercent (double horizontalPercent,double verticalPercent) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HorizontalScrollPercent (double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VerticalScrollPercent (double* pRetVal) = 0;
    // The share of the content that is visible, in percent: a view of 200 units on content 800
    // wide gives 25.
    virtual HRESULT STDMETHODCALLTYPE get_HorizontalViewSize (double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VerticalViewSize (double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HorizontallyScrollable (BOOL* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VerticallyScrollable (BOOL* pRetVal) = 0;
};

struct IScrollItemProvider;
__CRT_UUID_DECL (IScrollItemProvider, 0x2360c714, 0x4bf1, 0x4b26, 0xba,0x65,0x9b,0x21,0x31,0x61,0x27,0xeb)
struct IScrollItemProvider  : public IUnknown
{
public:
    // Called on an item to bring it into view in its container. It takes no alignment argument,
    // unlike the ITextRangeProvider method of the same name.
    virtual HRESULT STDMETHODCALLTYPE ScrollIntoView() = 0;
};

// The COM class of the speech API's voice object. Being constexpr at namespace scope, each source
// file gets its own copy, so no import library has to supply it.
constexpr CLSID CLSID_SpVoice { 0x96749377, 0x3391, 0x11D2, { 0x9E, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96 } };

#endif
