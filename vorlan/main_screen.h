// The fixed 80 x 24 frame every screen of vorlan lives in, and the small helpers all
// record operations use on it.
//
//   row 1      top frame line, the title centred (record counters at columns 3 and 67)
//   row 2      timing line (timing_line.h)
//   rows 3-9   upper data area             row 10  memo divider
//   rows 11-20 memo area                   row 21  lower divider
//   row 22     message and prompt row      row 23  menu bar from column 11
//   row 24     bottom frame line           row 25  not used
//
// Every text here is code page 437. Nothing waits except NoticeReturning, NoticeWhole
// and NoticeToggledOff (2000 ms each).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

inline constexpr std::uint8_t kEscape = 27;

// Fixed texts, in code page 437.
const std::string& TimingTemplate();  // 67 characters for row 2, column 3
const std::string& MemoDivider();     // 80 characters for row 10, column 1
const std::string& LowerDivider();    // 80 characters for row 21, column 1
// The 49 characters of the memo divider from column 16, which the new-records notice and
// other prompts on row 10 cover.
const std::string& MemoDividerMiddle();

// The keys that act on the record shown, for browse (row 22) and the search list (row
// 21); door mode, which does not print, leaves out <P>.
const std::string& RecordKeysHelpLine(const Session& s);

// Menu bars for WriteAtFlex at row 23, column 11 (character 1 switches attributes).
enum class MenuBar { Main, Add, Search, Browse };
const std::string& MenuBarText(MenuBar bar);

// Marker columns on row 23.
inline constexpr int kAddMarkerCol = 28;
inline constexpr int kSearchMarkerCol = 42;
inline constexpr int kBrowseMarkerCol = 56;

// Sets the four attributes, MenuBarAttrs and PickColours: the defaults (alert 15,
// highlight 15, normal 7, header 112) with MonoColours, the configured ones with
// FileColours, and otherwise the configured ones only on a screen that shows colours
// (session.ColourScreen).
void SelectColours(Session& s);

void DrawMainScreen(const Session& s, vor::ScreenKit& kit);
// Row 21 redrawn, row 22 blanked.
void DrawLowerDivider(const Session& s, vor::ScreenKit& kit);
// Rows 3-9 and 11-21 blanked inside the frame, then DrawLowerDivider.
void ClearDataArea(const Session& s, vor::ScreenKit& kit);
// The main frame drawn again (its top line without the record counters), the memo
// divider, and the data area blanked (ClearDataArea): what browse and the search list
// covered, put back.
void RedrawMainFrame(const Session& s, vor::ScreenKit& kit);
// Clears the data area and shows text at row 6, column 13, cut to the 67 columns left
// inside the frame. Does not wait.
void ShowNotice(const Session& s, vor::ScreenKit& kit, std::string_view text);
// text + ", returning..." as a notice, for 2000 ms; text is cut so that ", returning..."
// stays inside the frame.
void NoticeReturning(const Session& s, vor::ScreenKit& kit, std::string_view text);
// NoticeReturning where text and ", returning..." fit inside the frame, else text alone
// (a long reason is read whole rather than cut), for 2000 ms.
void NoticeWhole(const Session& s, vor::ScreenKit& kit, std::string_view text);
// text + ". VORLAN IS NOW TOGGLED OFF! " at row 6, column 16, for 2000 ms (text cut so
// that the whole stays inside the frame).
void NoticeToggledOff(const Session& s, vor::ScreenKit& kit, std::string_view text);
// The main bar while MainMenuActive, otherwise the bar of each active mode (Search, Add,
// Browse, in that order) with its "<ON >" marker.
void DrawMenuBar(const Session& s, vor::ScreenKit& kit);
// "<ON >" or "<OFF>" at the three markers, from SearchMode, RecordOpen and BrowseMode.
void DrawModeToggles(const Session& s, vor::ScreenKit& kit);

}  // namespace door
